// A driver's own run-time locale: conversions follow it, setting it never
// touches the process's C locale, and an unknown name changes nothing.
#include "runtime_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

namespace {

// A locale this platform's run time has, and one of its letters: its bytes
// there and its code point.
#if defined(_WIN32)
const char kLocaleName[] = "Russian";  // code page 1251
const char kLetter[] = "\xC0";         // А
#else
const char kLocaleName[] = "C.UTF-8";
const char kLetter[] = "\xD0\x90";     // А
#endif
constexpr wchar_t kLetterCode = 0x0410;

std::wstring ToWide(const host::RuntimeLocale& locale, const char* text) {
  wchar_t buffer[16] = {};
  const size_t n = locale.MultibyteToWide(buffer, text, 15);
  if (n == static_cast<size_t>(-1)) return L"<none>";
  return std::wstring(buffer, n);
}

std::string ToNarrow(const host::RuntimeLocale& locale, const wchar_t* text) {
  char buffer[16] = {};
  const size_t n = locale.WideToMultibyte(buffer, text, 15);
  if (n == static_cast<size_t>(-1)) return "<none>";
  return std::string(buffer, n);
}

TEST(RuntimeLocale, ConvertsUnderItsOwnLocaleOnly) {
  const std::string processLocale = std::setlocale(LC_ALL, nullptr);
  host::RuntimeLocale locale;
  EXPECT_EQ(ToWide(locale, "ab1"), L"ab1");  // "C" to start with

  ASSERT_TRUE(locale.Set(kLocaleName));
  EXPECT_EQ(ToWide(locale, kLetter), std::wstring(1, kLetterCode));
  const wchar_t letter[] = {kLetterCode, 0};
  EXPECT_EQ(ToNarrow(locale, letter), kLetter);
  EXPECT_EQ(locale.WideToMultibyte(nullptr, letter, 0), std::strlen(kLetter));  // measures
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);

  // An unknown name is refused and the locale stays.
  EXPECT_FALSE(locale.Set("No_Such_Locale.99999"));
  EXPECT_EQ(ToWide(locale, kLetter), std::wstring(1, kLetterCode));

  // A second object is not changed by the first.
  host::RuntimeLocale other;
  EXPECT_EQ(ToWide(other, "ab1"), L"ab1");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

TEST(RuntimeLocale, TakesOnlyNamesTheRunTimeTakesSafely) {
  host::RuntimeLocale locale;
  ASSERT_TRUE(locale.Set(kLocaleName));
  const std::string longPart(host::RuntimeLocale::kMaxLocaleNamePart + 1, 'a');
  struct Row {
    const char* name;
    std::string locale;
  };
  const Row rows[] = {
      // The run time faults on it (Wine's overruns its buffer).
      {"a long part in a name of categories",
       "LC_CTYPE=" + std::string(400, 'a') + ";LC_NUMERIC=C"},
      {"a long part ending the name", "LC_NUMERIC=C;LC_CTYPE=" + longPart},
      {"a long name", longPart},
      {"a letter outside ASCII", "Russian_Russia.1251\xC0"},
      {"UTF-8", "\xD0\xA0\xD1\x83\xD1\x81"},
      {"a control character", "Russian\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(locale.Set(r.locale));
    // The previous locale stays.
    EXPECT_EQ(ToWide(locale, kLetter), std::wstring(1, kLetterCode));
  }
  // Parts of the longest length taken are handed to the run time.
  const std::string longestPart(host::RuntimeLocale::kMaxLocaleNamePart, 'a');
  EXPECT_FALSE(locale.Set(longestPart + ";" + longestPart));  // no such locale
  EXPECT_EQ(ToWide(locale, kLetter), std::wstring(1, kLetterCode));
}

TEST(RuntimeLocale, FormatsTimeUnderItsLocale) {
  std::tm time{};
  time.tm_year = 126;
  time.tm_mon = 11;
  time.tm_mday = 13;
  time.tm_hour = 9;
  time.tm_min = 5;
  time.tm_sec = 7;
  host::RuntimeLocale locale;
  wchar_t buffer[64] = {};
  ASSERT_GT(locale.FormatTime(buffer, 64, L"%Y-%m-%d %H%M%S", time), 0u);
  EXPECT_EQ(std::wstring(buffer), L"2026-12-13 090507");
}

}  // namespace
