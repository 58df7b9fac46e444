// The kit's answer block on its own: where an answer may lie, and that the
// block reads as zeros again after each call.
#include <gtest/gtest.h>

#include <cstring>

#include "answer_block.h"
#include "slip_format.h"

namespace mpos {
namespace {

TEST(AnswerBlock, WhereAnAnswerMayLie) {
  alignas(8) static char16_t block[kAnswerBlockUnits];
  static char16_t elsewhere[4];
  const char16_t* end = block + kAnswerBlockUnits;
  struct Row {
    const char* name;
    const char16_t* pointer;
    long long length;
    bool malformed;
    size_t read;
  } rows[] = {
      {"at the start", block, 20, false, 20},
      {"fills the block", block, static_cast<long long>(kAnswerBlockUnits), false, kAnswerBlockUnits},
      {"one past the block", block, static_cast<long long>(kAnswerBlockUnits) + 1, true, 0},
      {"600000 units", block, 600000, true, 0},
      {"moved inside, ends inside", end - 100, 100, false, 100},
      {"moved inside, runs past", end - 100, 101, true, 0},
      {"at the very end", end, 1, true, 0},
      {"no length", block, 0, false, 0},
      {"negative length", block, -4, false, 0},
      {"no pointer", nullptr, 10, false, 0},
      {"the kit's own memory", elsewhere, 3, false, 3},
      // No answer is longer than the block, wherever it lies: such a
      // length is refused before anything is read or allocated.
      {"the kit's own memory, as long as a block", elsewhere, static_cast<long long>(kAnswerBlockUnits), false,
       kAnswerBlockUnits},
      {"the kit's own memory, longer than a block", elsewhere, static_cast<long long>(kAnswerBlockUnits) + 1,
       true, 0},
      {"the kit's own memory, 2000000000 units", elsewhere, 2000000000, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const AnswerSpan span = LocateAnswer(block, r.pointer, r.length);
    EXPECT_EQ(span.malformed, r.malformed);
    EXPECT_EQ(span.length, r.read);
    if (r.read != 0) {
      EXPECT_EQ(span.text, r.pointer);
    }
  }
}

TEST(AnswerBlock, ReadsAsZerosAgainAfterEachCall) {
  AnswerBlock answers;
  char16_t* units = answers.Acquire();
  ASSERT_NE(units, nullptr);
  static const char16_t zeros[kAnswerBlockUnits] = {};
  EXPECT_EQ(std::memcmp(units, zeros, kAnswerBlockBytes), 0);
  std::memset(units, 0x41, kAnswerBlockBytes);  // an answer filling every page
  answers.Reset();
  EXPECT_EQ(answers.Acquire(), units) << "the one block serves every call";
  EXPECT_EQ(std::memcmp(units, zeros, kAnswerBlockBytes), 0) << "nothing of the last answer is left";
}

TEST(SlipBounds, HugeWidthsAndCountsStopAtTheBound) {
  const AnswerFields fields = SplitAnswer(u"d;t;r;a;n;c;l;o;s;f;;0;H1;H2;H3;H4;H5");
  struct Row {
    const char* name;
    int width;
    int copies;
    size_t lineWidth;
  } rows[] = {{"width 2000000000", 2000000000, 1, kMaxSlipWidth}, {"2000000000 copies", 40, 2000000000, 40},
              {"both", 2000000000, 2000000000, kMaxSlipWidth}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::u16string copy = FormatSlip(fields, r.width);
    EXPECT_EQ(copy.find(u"\r\n"), r.lineWidth);
    const std::u16string slip = CopiesText(copy, r.copies, u"cut");
    EXPECT_LE(slip.size(), kMaxSlipUnits);
    EXPECT_GT(slip.size() + copy.size() + 9, r.copies > 1 ? kMaxSlipUnits : copy.size());
    EXPECT_EQ(slip.compare(slip.size() - copy.size(), copy.size(), copy), 0) << "whole copies only";
    const std::u16string report = SettlementCopies(copy, r.copies, u"cut");
    EXPECT_LE(report.size(), kMaxSlipUnits);
  }
  // Extra lines past the bound are left out, whatever their number.
  std::u16string many = u"d;t;r;a;n;c;l;o;s;f;;0;H1;H2;H3;H4;H5";
  for (int i = 0; i < 4000; ++i) many += u";Label:value";
  const std::u16string copy = FormatSlip(SplitAnswer(many), kMaxSlipWidth);
  EXPECT_LE(copy.size(), kMaxSlipUnits);
  EXPECT_GT(copy.size(), kMaxSlipUnits - kMaxSlipWidth - 2);
}

}  // namespace
}  // namespace mpos
