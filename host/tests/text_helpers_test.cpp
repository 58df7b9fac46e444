/*
 * Checks CopyWideText and FindName. The copy table traces each kind of count. Count 0 allocates
 * the length plus one and ends the text with a zero. A shorter or exact count copies that many
 * characters and leaves no terminator. A longer count zero-fills the rest. A caller buffer
 * pre-filled with X shows that exactly count units are written. FindName is checked for exact,
 * case-sensitive, first-match lookup within size entries.
 */
#include "text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "host_variant.h"

namespace {

struct CopyCase {
  const char* name;
  std::u16string source;
  size_t count;
  size_t expectedCopied;
  std::u16string expectedBuffer;  // the whole destination, zeros included
};

TEST(CopyWideText, NewArrayTable) {
  const CopyCase cases[] = {
      {"empty source, count 0", u"", 0, 0, std::u16string(1, u'\0')},
      {"count 0 takes length plus one", u"abc", 0, 3, std::u16string(u"abc\0", 4)},
      {"shorter count, no terminator", u"abcdef", 3, 3, u"abc"},
      {"longer count zero-fills", u"ab", 5, 2, std::u16string(u"ab\0\0\0", 5)},
      {"exact length, no terminator", u"abcd", 4, 4, u"abcd"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostChar* out = nullptr;
    size_t copied = host::CopyWideText(&out, c.source.c_str(), c.count);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(copied, c.expectedCopied);
    EXPECT_EQ(std::u16string(out, c.expectedBuffer.size()), c.expectedBuffer);
    // Each new array is freed with delete[], since CopyWideText makes it with new[].
    delete[] out;
  }
}

TEST(CopyWideText, IntoGivenBufferStopsAtCountAndNeverReadsPastTerminator) {
  // The X fill makes any unit written past count visible.
  HostChar buffer[8];
  for (auto& ch : buffer) ch = u'X';
  HostChar* dest = buffer;
  // The source is a 2-character text: only 3 units are readable.
  const HostChar source[3] = {u'h', u'i', 0};
  // Count 6 zero-fills six units, then copies h and i and stops at the source's zero, returning 2.
  // dest is non-null, so it is not replaced.
  EXPECT_EQ(host::CopyWideText(&dest, source, 6), 2u);
  EXPECT_EQ(dest, buffer);
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"hi\0\0\0\0", 6));
  EXPECT_EQ(buffer[6], u'X') << "nothing past count is written";
}

TEST(CopyWideText, SecondFormBehavesAsCountZero) {
  HostChar* out = nullptr;
  EXPECT_EQ(host::CopyWideText(&out, u"name"), 4u);
  EXPECT_EQ(std::u16string(out, 5), std::u16string(u"name\0", 5));
  delete[] out;
}

TEST(FindName, ExactCaseSensitiveFirstMatch) {
  const HostChar* table[] = {u"Open", u"Close", u"open", u"Close"};
  EXPECT_EQ(host::FindName(table, u"Open", 4), 0);
  EXPECT_EQ(host::FindName(table, u"open", 4), 2);
  EXPECT_EQ(host::FindName(table, u"Close", 4), 1) << "first of two equal entries wins";
  EXPECT_EQ(host::FindName(table, u"CLOSE", 4), -1);
  EXPECT_EQ(host::FindName(table, u"Ope", 4), -1) << "a prefix is no match";
  EXPECT_EQ(host::FindName(table, u"OpenX", 4), -1);
  // An empty name matches no entry here, since every entry is non-empty. A null name returns -1 at
  // once.
  EXPECT_EQ(host::FindName(table, u"", 4), -1);
  EXPECT_EQ(host::FindName(table, nullptr, 4), -1);
  EXPECT_EQ(host::FindName(table, u"Close", 1), -1) << "only size entries are searched";
}

}  // namespace
