// Slip line layouts and the texts of dates and amounts, as tables of cases.
#include "slip_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace emulator {
namespace {

// Shows wide texts readably (UTF-8) when a row fails.
std::string Show(const std::wstring& text) { return "\"" + ToUtf8(text) + "\""; }

TEST(CenterStr, Table) {
  struct Case {
    const char* name;
    std::wstring text;
    int width;
    std::wstring expected;
  };
  const Case cases[] = {
      {"one shorter: the blank goes right", L"ОПЛАТА", 7, L"ОПЛАТА "},
      {"two shorter: one blank each side", L"ОПЛАТА", 8, L" ОПЛАТА "},
      {"odd gap: the extra blank right", L"abc", 8, L"  abc   "},
      {"exact width", L"abcd", 4, L"abcd"},
      {"one too long: drops the last", L"abcde", 4, L"abcd"},
      {"two too long: one each end", L"abcdef", 4, L"bcde"},
      {"three too long: one more at the end", L"abcdefg", 4, L"bcde"},
      {"trims blanks and controls first", L" \t ab\r\n", 4, L" ab "},
      {"empty text", L"", 3, L"   "},
      {"zero width", L"abc", 0, L""},
      {"negative width", L"abc", -5, L""},
      {"width 43 journal title", L"СВЕРКА", 43,
       std::wstring(18, L' ') + L"СВЕРКА" + std::wstring(19, L' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring got = CenterStr(c.text, c.width);
    EXPECT_EQ(got, c.expected) << Show(got);
    if (c.width > 0) {
      EXPECT_EQ(got.size(), static_cast<std::size_t>(c.width));
    }
  }
}

TEST(LabelValueStr, Table) {
  struct Case {
    const char* name;
    std::wstring label;
    std::wstring value;
    int width;  // passed as an int, as the driver's line width is
    wchar_t fill;
    std::wstring expected;
  };
  const std::wstring date = L"17.05.24 14:30:05";  // 17 characters
  const Case cases[] = {
      {"date line of a 24-column slip", L"Дата:", date, 24, L' ', L"Дата:  " + date},
      {"empty value: label cut to W-1 and filled", L"ЖУРНАЛ ТРАНЗАКЦИЙ ПУСТ", L"", 10, L' ',
       L"ЖУРНАЛ ТР "},
      {"short label, empty value", L"Карта:", L"", 10, L' ', L"Карта:    "},
      {"label cut to leave one fill", L"Номер чека:", L"000001", 12, L' ', L"Номер 000001"},
      {"value exactly W", L"RRN:", L"000000000001", 12, L' ', L"000000000001"},
      {"value longer than W is cut", L"RRN:", L"0000000000012", 12, L' ', L"000000000001"},
      {"other fill character", L"A", L"B", 5, L'.', L"A...B"},
      {"width 280 acts as 24", L"Дата:", date, 280, L' ', L"Дата:  " + date},
      {"width 256 acts as 0", L"Дата:", date, 256, L' ', L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring got =
        LabelValueStr(c.label, c.value, static_cast<std::uint8_t>(c.width), c.fill);
    EXPECT_EQ(got, c.expected) << Show(got);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(c.width % 256));
  }
}

TEST(WrapText, Table) {
  struct Case {
    const char* name;
    std::wstring text;
    int columns;
    std::wstring expected;
  };
  const Case cases[] = {
      {"fits", L"Операция не была одобрена", 43, L"Операция не была одобрена"},
      {"breaks after the last blank within the width", L"aaa bbb ccc", 8, L"aaa bbb \r\nccc"},
      {"hyphen stays on its line", L"aaaa-bbbbbb", 6, L"aaaa-\r\nbbbbbb"},
      {"a long word is not split", L"aaaaaaaaaa bb", 4, L"aaaaaaaaaa \r\nbb"},
      {"blanks after a break are skipped", L"aaa    bbb", 5, L"aaa  \r\nbbb"},
      {"longest equipment text at 43",
       L"Ошибка команды, либо команда не поддерживается данным устройством, либо переданны "
       L"некорректные данные",
       43,
       L"Ошибка команды, либо команда не \r\nподдерживается данным устройством, либо \r\n"
       L"переданны некорректные данные"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring got = WrapText(c.text, c.columns);
    EXPECT_EQ(got, c.expected) << Show(got);
  }
}

TEST(FormatRoubles, GeneralFloatText) {
  struct Case {
    std::int64_t currency;
    wchar_t separator;
    std::wstring expected;
  };
  const Case cases[] = {
      {1500000, L',', L"150"},  {105000, L',', L"10,5"}, {105000, L'.', L"10.5"},
      {0, L',', L"0"},          {1, L',', L"0,0001"},    {-300000, L',', L"-30"},
      {214748364700, L',', L"21474836,47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.currency);
    EXPECT_EQ(FormatCurrencyRoubles(c.currency, c.separator), c.expected);
  }
  EXPECT_EQ(FormatRoubles(90.0, L','), L"90");
  EXPECT_EQ(FormatRoubles(-0.0, L','), L"0");
}

TEST(FormatSlipDateTime, UsesTheLocaleSeparators) {
  DateTimeParts when{2024, 5, 17, 14, 30, 5};
  EXPECT_EQ(FormatSlipDateTime(when, LocaleFormat{}), L"17/05/24 14:30:05");
  LocaleFormat russian;
  russian.dateSeparator = L'.';
  EXPECT_EQ(FormatSlipDateTime(when, russian), L"17.05.24 14:30:05");
  when.hour = 9;
  when.year = 2005;
  EXPECT_EQ(FormatSlipDateTime(when, russian), L"17.05.05 09:30:05");
}

TEST(Utf8, RoundTripsCyrillicAndReplacesBrokenInput) {
  const std::wstring text = L"Журнал ОПЛАТА 123";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(L"Ж"), "\xD0\x96");
  EXPECT_EQ(FromUtf8(std::string("a\xD0", 2)), L"a\xFFFD");
  EXPECT_EQ(FromUtf8("\xFF" "b"), L"\xFFFD" L"b");
}

}  // namespace
}  // namespace emulator
