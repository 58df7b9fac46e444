// Text conversions through the Windows code-page calls.
#include <gtest/gtest.h>

#include "text_encoding.h"

namespace bankterm {
namespace {

TEST(EncodeText, ChoosesTheCodePageByExactName) {
  const std::u16string word = u"Оплата";
  EXPECT_EQ(EncodeText(word, "UTF-8"), "\xd0\x9e\xd0\xbf\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0");
  EXPECT_EQ(EncodeText(word, "Windows-1251"), "\xce\xef\xeb\xe0\xf2\xe0");
  EXPECT_EQ(EncodeText(word, "CP866"), "\x8e\xaf\xab\xa0\xe2\xa0");
  EXPECT_EQ(EncodeText(word, "utf-8"), EncodeText(word, "UTF-8"));
  // Name matching is case-sensitive: lowercase "cp866" is not taken as CP866 and gives the same
  // bytes as UTF-8.
  EXPECT_EQ(EncodeText(word, "cp866"), EncodeText(word, "UTF-8"));
  EXPECT_EQ(EncodeText(u"", "UTF-8"), "");
  // Encoding stops at the first NUL, so the five-unit string yields only "ab".
  EXPECT_EQ(EncodeText(std::u16string(u"ab\0cd", 5), "UTF-8"), "ab");
}

TEST(DecodeText, OneWideCharacterPerWindows1251Byte) {
  const std::string bytes = "\xce\xef\xeb\xe0\xf2\xe0 12";
  const std::u16string text = DecodeText(bytes, "Windows-1251");
  EXPECT_EQ(text, u"Оплата 12");
  // Each byte of a single-byte code page becomes one UTF-16 unit, so nine bytes give nine units.
  EXPECT_EQ(text.size(), bytes.size());
  EXPECT_EQ(DecodeText("", "Windows-1251"), u"");
  // Decoding also stops at an embedded NUL.
  EXPECT_EQ(DecodeText(std::string("ab\0cd", 5), "Windows-1251"), u"ab");
  EXPECT_EQ(DecodeText("\xf0\xd2\xc9", "KOI8-R"), u"При");
}

}  // namespace
}  // namespace bankterm
