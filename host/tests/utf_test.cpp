/*
 * Tests host::FromUtf8 and host::ToUtf8 against tables of well-formed and malformed input,
 * printing the units of any wrong result in hex. Each malformed run of bytes becomes exactly one
 * U+FFFD: stray or bad continuations, overlong forms, encoded surrogates, values above U+10FFFF,
 * bad lead bytes and cut sequences alike. Each unpaired surrogate becomes the UTF-8 form of
 * U+FFFD. A round trip keeps mixed text, including a surrogate pair and U+FFFD itself.
 */
#include "utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace {

// The units of a text (16-bit units or bytes), in hex, so a failing row
// shows what came out.
template <typename Text>
std::string Units(const Text& text) {
  using Unit = std::make_unsigned_t<typename Text::value_type>;
  std::string out;
  // Eight bytes hold four hex digits, the space and the terminator.
  char buffer[8];
  for (const auto c : text) {
    // The width is two hex digits per byte of the unit, so char16_t units show four digits and
    // bytes show two. Casting to the unsigned type first keeps bytes above 0x7F from
    // sign-extending.
    snprintf(buffer, sizeof buffer, "%0*X ", static_cast<int>(2 * sizeof(Unit)),
             static_cast<unsigned>(static_cast<Unit>(c)));
    out += buffer;
  }
  return out;
}

// In the bad and cut rows, the byte that breaks a sequence is not swallowed. An ASCII letter or a
// new lead byte after an incomplete sequence decodes on its own, as "cut before a lead byte"
// yields U+FFFD then П.
TEST(FromUtf8, WellFormedAndMalformedBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string expected;
  } rows[] = {
      {"ascii", "Abc", u"Abc"},
      {"two bytes", "\xD0\x9F", u"П"},
      {"three bytes", "\xE2\x82\xAC", u"€"},
      {"four bytes to a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest value", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"bad continuation", "\xD0\x41", u"\uFFFD" u"A"},
      {"bad second continuation", "\xE2\x82\x41", u"\uFFFD" u"A"},
      {"overlong two bytes for '/'", "\xC0\xAF", u"\uFFFD"},
      {"overlong two bytes for NUL", "\xC1\x80x", u"\uFFFDx"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD"},
      {"overlong four bytes", "\xF0\x80\x80\xAF", u"\uFFFD"},
      {"high surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"low surrogate", "\xED\xBF\xBF", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"lead byte F5", "\xF5\x80\x80\x80", u"\uFFFD"},
      {"lead byte FF", "\xFF" "a", u"\uFFFDa"},
      {"cut at the end", "ok\xE2\x82", u"ok\uFFFD"},
      {"cut before a lead byte", "\xE2\xD0\x9F", u"\uFFFDП"},
      {"cut four bytes then ascii", "\xF0\x9F\x98" "a", u"\uFFFDa"},
      {"empty", "", u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::u16string got = host::FromUtf8(r.bytes);
    // Units is printed only on failure, to show which units came out.
    EXPECT_EQ(got, r.expected) << Units(got);
  }
}

// With two high surrogates before a low one, only the second high pairs with the low. A low before
// a high leaves both unpaired, so each becomes U+FFFD.
TEST(ToUtf8, WellFormedAndUnpairedSurrogates) {
  struct Row {
    const char* name;
    std::u16string text;
    std::string expected;
  } rows[] = {
      {"ascii", u"Abc", "Abc"},
      {"two bytes", u"П", "\xD0\x9F"},
      {"three bytes", u"€", "\xE2\x82\xAC"},
      {"a pair to four bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"high surrogate alone", std::u16string(1, char16_t{0xD800}), "\xEF\xBF\xBD"},
      {"low surrogate alone", std::u16string(1, char16_t{0xDFFF}), "\xEF\xBF\xBD"},
      {"high surrogate at the end", u"a" + std::u16string(1, char16_t{0xDBFF}),
       "a\xEF\xBF\xBD"},
      {"high surrogate before a letter", std::u16string(1, char16_t{0xD83D}) + u"z",
       "\xEF\xBF\xBDz"},
      {"two high surrogates then a low one",
       std::u16string{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"low before high", std::u16string{char16_t{0xDE00}, char16_t{0xD83D}},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", u"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string got = host::ToUtf8(r.text);
    EXPECT_EQ(got, r.expected) << Units(got);
  }
}

// Covers one-, two-, three- and four-byte forms in one text.
TEST(FromUtf8, RoundTripsEveryKindOfCharacter) {
  const std::u16string text = u"Оплата 12,34 € \U0001F600 \uFFFD";
  EXPECT_EQ(host::FromUtf8(host::ToUtf8(text)), text);
}

}  // namespace
