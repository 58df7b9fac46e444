// The kit's answer block on its own: where an answer may lie, that the
// block reads as zeros again after each call, that its pages stay out of
// swap or count as touched when the kernel no longer reports them; and the
// operation kept from the head of an answer.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "answer_block.h"
#include "kept_operation.h"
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

// The flags the kernel shows for the mapping that holds address ("lo":
// locked, "lf": locked as pages are touched), from /proc/self/smaps.
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) inside = start <= at && at < end;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return "";
}

bool Resident(const void* page) {
  unsigned char state = 0;
  return mincore(const_cast<void*>(page), 1, &state) == 0 && (state & 1) != 0;
}

// Takes the right to lock memory from this process and allows it no locked
// memory at all: a system that refuses to lock the block.
void RefuseLocking() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) == 0) {
    data[0].effective &= ~(1u << CAP_IPC_LOCK);
    syscall(SYS_capset, &header, data);
  }
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_MEMLOCK, &none);
}

TEST(AnswerBlock, PagesStayOutOfSwapOrCountAsTouched) {
  // Locked, a page the kit touched cannot go to swap. Refused the lock, a
  // page once touched is zeroed by every Reset even when the kernel no
  // longer reports it resident (as after it went to swap and left the swap
  // cache; given up here, which the kernel allows on an unlocked page).
  // Each case in a process of its own: locking is the process's business.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)) / sizeof(char16_t);
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "locking refused" : "locking allowed");
    EXPECT_EXIT(
        {
          if (refused) RefuseLocking();
          AnswerBlock answers;
          char16_t* units = answers.Acquire();
          if (units == nullptr) std::exit(2);
          const std::string flags = MappingFlags(units);
          if (answers.locked() == refused) std::exit(3);
          if (!refused && (flags.find(" lo ") == std::string::npos || flags.find(" lf ") == std::string::npos))
            std::exit(4);
          // Only what is touched is locked: the pages still untouched stay out of memory.
          if (Resident(units) || Resident(units + 200 * page)) std::exit(5);
          units[3 * page] = u'A';
          answers.Reset();
          if (!Resident(units + 3 * page) || units[3 * page] != 0) std::exit(6);
          if (Resident(units + 200 * page)) std::exit(7);
          if (refused) {
            // The kernel now reports the page absent; Reset zeroes it all
            // the same, which brings it back.
            if (madvise(units + 3 * page, page * sizeof(char16_t), MADV_DONTNEED) != 0) std::exit(8);
            if (Resident(units + 3 * page)) std::exit(9);
            answers.Reset();
            if (!Resident(units + 3 * page)) std::exit(10);
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(KeptOperation, KeepsTheHeadOfAnAnswer) {
  const std::u16string longRrn(100000, u'7');
  struct Case {
    const char* name;
    std::u16string answer;
    bool kept;
    std::u16string receipt, code, rrn, card;
  } cases[] = {
      {"a whole answer", u"d;t;000017;A1B2C3;202612130017;**** 4242;VISA;o;s;f;;0;H1;H2", true, u"000017",
       u"A1B2C3", u"202612130017", u"**** 4242"},
      {"eleven fields, the last empty", u"d;t;r;a;n;c;l;o;s;f;", true, u"r", u"a", u"n", u"c"},
      {"empty fields", u";;;;;;;;;;", true, u"", u"", u"", u""},
      {"a long transaction number", u"d;t;r;a;" + longRrn + u";c;l;o;s;f;;0", true, u"r", u"a", longRrn, u"c"},
      {"ten fields: not an answer", u"d;t;r;a;n;c;l;o;s;f", false, u"", u"", u"", u""},
      {"empty", u"", false, u"", u"", u"", u""},
  };
  KeptOperation operation;
  ASSERT_TRUE(operation.Reserve());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(operation.Keep(u"0;1;2;3;4;5;6;7;8;9;10"));  // an earlier operation
    EXPECT_EQ(operation.Keep(c.answer), c.kept);
    EXPECT_EQ(operation.empty(), !c.kept);
    EXPECT_EQ(operation.Field(kFieldReceipt), c.receipt);
    EXPECT_EQ(operation.Field(kFieldAuthorizationCode), c.code);
    EXPECT_EQ(operation.Field(kFieldTransaction), c.rrn);
    EXPECT_EQ(operation.Field(kFieldCardNumber), c.card);
  }
  // The head only: a field past the first eleven is no field of it.
  ASSERT_TRUE(operation.Keep(u"0;1;2;3;4;5;6;7;8;9;10;11"));
  EXPECT_EQ(operation.Field(10), u"10");
  EXPECT_EQ(operation.Field(11), u"");
  operation.Clear();
  EXPECT_TRUE(operation.empty());
  EXPECT_EQ(operation.Field(kFieldTransaction), u"");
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
