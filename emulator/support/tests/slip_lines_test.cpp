// Slip line layouts and the texts of dates and amounts, as tables of cases.
#include "slip_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace emulator {
namespace {

// Shows wide texts readably (UTF-8) when a row fails.
std::string Show(const std::u16string& text) { return "\"" + host::ToUtf8(text) + "\""; }

// The text is trimmed of blanks and control characters first. A shorter text is padded, with the
// odd blank on the right: 43 - 6 = 37 gives 18 left and 19 right. A longer one loses characters
// from the end first, then from the start, one at a time (abcdefg to width 4: one from the front,
// two from the end). A width of 0 or less gives an empty text.
TEST(CenterStr, Table) {
  struct Case {
    const char* name;
    std::u16string text;
    int width;
    std::u16string expected;
  };
  const Case cases[] = {
      {"one shorter: the blank goes right", u"ОПЛАТА", 7, u"ОПЛАТА "},
      {"two shorter: one blank each side", u"ОПЛАТА", 8, u" ОПЛАТА "},
      {"odd gap: the extra blank right", u"abc", 8, u"  abc   "},
      {"exact width", u"abcd", 4, u"abcd"},
      {"one too long: drops the last", u"abcde", 4, u"abcd"},
      {"two too long: one each end", u"abcdef", 4, u"bcde"},
      {"three too long: one more at the end", u"abcdefg", 4, u"bcde"},
      {"trims blanks and controls first", u" \t ab\r\n", 4, u" ab "},
      {"empty text", u"", 3, u"   "},
      {"zero width", u"abc", 0, u""},
      {"negative width", u"abc", -5, u""},
      {"width 43 journal title", u"СВЕРКА", 43,
       std::u16string(18, u' ') + u"СВЕРКА" + std::u16string(19, u' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string got = CenterStr(c.text, c.width);
    EXPECT_EQ(got, c.expected) << Show(got);
    // Only positive widths are checked, since 0 and below give an empty text.
    if (c.width > 0) {
      EXPECT_EQ(got.size(), static_cast<std::size_t>(c.width));
    }
  }
}

// The label goes left and the value right, with fill between. The label is cut to leave at least
// one fill character: 12 - 6 - 1 = 5 keeps Номер. A value of W or more is cut to W and the label
// is dropped. The 24-column date line gets 24 - 5 - 17 = 2 blanks.
TEST(LabelValueStr, Table) {
  struct Case {
    const char* name;
    std::u16string label;
    std::u16string value;
    int width;  // passed as an int, as the driver's line width is
    char16_t fill;
    std::u16string expected;
  };
  const std::u16string date = u"17.05.24 14:30:05";  // 17 characters
  const Case cases[] = {
      {"date line of a 24-column slip", u"Дата:", date, 24, u' ', u"Дата:  " + date},
      {"empty value: label cut to W-1 and filled", u"ЖУРНАЛ ТРАНЗАКЦИЙ ПУСТ", u"", 10, u' ',
       u"ЖУРНАЛ ТР "},
      {"short label, empty value", u"Карта:", u"", 10, u' ', u"Карта:    "},
      {"label cut to leave one fill", u"Номер чека:", u"000001", 12, u' ', u"Номер 000001"},
      {"value exactly W", u"RRN:", u"000000000001", 12, u' ', u"000000000001"},
      {"value longer than W is cut", u"RRN:", u"0000000000012", 12, u' ', u"000000000001"},
      {"other fill character", u"A", u"B", 5, u'.', u"A...B"},
      {"width 280 acts as 24", u"Дата:", date, 280, u' ', u"Дата:  " + date},
      {"width 256 acts as 0", u"Дата:", date, 256, u' ', u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The width passes through uint8_t, so 280 acts as 24 and 256 as 0, which the size check below
    // repeats with % 256.
    const std::u16string got =
        LabelValueStr(c.label, c.value, static_cast<std::uint8_t>(c.width), c.fill);
    EXPECT_EQ(got, c.expected) << Show(got);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(c.width % 256));
  }
}

// A line breaks with \r\n after the last blank or hyphen within the width; the blank stays at the
// line's end, a word longer than the width stays whole, and blanks past the width are dropped (aaa
// bbb at 5 keeps aaa plus two blanks).
TEST(WrapText, Table) {
  struct Case {
    const char* name;
    std::u16string text;
    int columns;
    std::u16string expected;
  };
  const Case cases[] = {
      {"fits", u"Операция не была одобрена", 43, u"Операция не была одобрена"},
      {"breaks after the last blank within the width", u"aaa bbb ccc", 8, u"aaa bbb \r\nccc"},
      {"hyphen stays on its line", u"aaaa-bbbbbb", 6, u"aaaa-\r\nbbbbbb"},
      {"a long word is not split", u"aaaaaaaaaa bb", 4, u"aaaaaaaaaa \r\nbb"},
      {"blanks after a break are skipped", u"aaa    bbb", 5, u"aaa  \r\nbbb"},
      {"longest equipment text at 43",
       u"Ошибка команды, либо команда не поддерживается данным устройством, либо переданны "
       u"некорректные данные",
       43,
       u"Ошибка команды, либо команда не \r\nподдерживается данным устройством, либо \r\n"
       u"переданны некорректные данные"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string got = WrapText(c.text, c.columns);
    EXPECT_EQ(got, c.expected) << Show(got);
  }
}

// The integer is in ten-thousandths and trailing zeros are dropped: 105000 gives 10,5, 1 gives
// 0,0001, and 214748364700 gives 21474836,47. Negative zero as a double prints as 0.
TEST(FormatAmount, GeneralFloatText) {
  struct Case {
    std::int64_t currency;
    char16_t separator;
    std::u16string expected;
  };
  const Case cases[] = {
      {1500000, u',', u"150"},  {105000, u',', u"10,5"}, {105000, u'.', u"10.5"},
      {0, u',', u"0"},          {1, u',', u"0,0001"},    {-300000, u',', u"-30"},
      {214748364700, u',', u"21474836,47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.currency);
    EXPECT_EQ(FormatAmount(c.currency, AmountForm::kGeneral, c.separator), c.expected);
  }
  EXPECT_EQ(FormatAmount(90.0, u','), u"90");
  EXPECT_EQ(FormatAmount(-0.0, u','), u"0");
}

// Day, month and two-digit year, with the locale's date separator ('/' by default), then a
// zero-padded 24-hour time.
TEST(FormatSlipDateTime, UsesTheLocaleSeparators) {
  DateTimeParts when{2024, 5, 17, 14, 30, 5};
  EXPECT_EQ(FormatSlipDateTime(when, LocaleFormat{}), u"17/05/24 14:30:05");
  LocaleFormat russian;
  russian.dateSeparator = u'.';
  EXPECT_EQ(FormatSlipDateTime(when, russian), u"17.05.24 14:30:05");
  when.hour = 9;
  when.year = 2005;
  EXPECT_EQ(FormatSlipDateTime(when, russian), u"17.05.05 09:30:05");
}

// A cut-off two-byte sequence and a lone 0xFF byte each become U+FFFD, and the characters after
// them are kept.
TEST(Utf8, RoundTripsCyrillicAndReplacesBrokenInput) {
  const std::u16string text = u"Журнал ОПЛАТА 123";
  EXPECT_EQ(host::FromUtf8(host::ToUtf8(text)), text);
  EXPECT_EQ(host::ToUtf8(u"Ж"), "\xD0\x96");
  EXPECT_EQ(host::FromUtf8(std::string("a\xD0", 2)), u"a\xFFFD");
  EXPECT_EQ(host::FromUtf8("\xFF" "b"), u"\xFFFD" u"b");
}

}  // namespace
}  // namespace emulator
