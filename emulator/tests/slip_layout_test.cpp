// Slip, report and question texts of the emulated terminal, as plain text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ole_value.h"
#include "utf.h"
#include "slip_layout.h"

namespace emulator {
namespace {

// A fixed moment for every slip; with kRussian its date line prints as day, month and two-digit
// year joined by dots, then the time joined by colons, as the expected "Дата:" lines show.
const DateTimeParts kNow{2024, 5, 17, 14, 30, 5, 0};
// Date, time and decimal separators in that order: the dot and colon appear in the date line, the
// comma in amounts such as "10,5".
const LocaleFormat kRussian{u'.', u':', u','};

// Splits at each CR LF and returns only the terminated lines; any text after the last CR LF is
// dropped from the result and fails the check below, while an empty text gives no lines and
// passes.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Narrows a UTF-16 line to UTF-8 so it can be compared with the narrow literals in the
// expectations.
std::string U8(const std::u16string& w) { return host::ToUtf8(std::u16string(w.begin(), w.end())); }

TEST(SlipLayout, PaymentSlipHasTwoCopiesWithACutBetween) {
  // Receipt 1 and an amount of 1 500 000 ten-thousandths at width 24; the amount prints as "150
  // Руб" and the receipt fills the RRN and receipt-number lines, zero-padded to 12 and 6 digits.
  const std::u16string slip = BuildSlipText(OperationName(kOpPayment), 1, 1500000, u"************9012", true, 24, kNow, kRussian);
  const auto lines = Lines(slip);
  // Eleven lines per copy, the "[cut]" line between them, then the second copy: 11 + 1 + 11 = 23.
  ASSERT_EQ(lines.size(), 23u);
  const char* expected[] = {"========================", "         ОПЛАТА         ", "",
                            "Дата:  17.05.24 14:30:05", "Сумма:           150 Руб", "RRN:        000000000001",
                            "Номер чека:       000001", "Карта:  ************9012", "",
                            "        ОДОБРЕНО        ", "========================", "[cut]"};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(U8(lines[i]), expected[i]) << i;
  // The second copy starts at index 12 and repeats the first one line for line.
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(lines[i], lines[i + 12]);
}

TEST(SlipLayout, OptionalLinesAndDeclinedSlip) {
  // Receipt -1, amount 0 and an empty card drop the RRN, receipt, amount and card lines, leaving
  // rule, title, blank, date, blank, verdict and rule.
  const auto lines = Lines(SlipCopy(OperationName(kOpPayment), -1, 0, u"", false, 24, kNow, kRussian));
  ASSERT_EQ(lines.size(), 7u);
  // Centring puts the odd blank on the right: "ОТКЛОНЕНО" is 9 wide, so 15 blanks split as 7
  // before and 8 after.
  EXPECT_EQ(U8(lines[5]), "       ОТКЛОНЕНО        ");
  for (const auto& l : lines) EXPECT_EQ(l.find(u"Сумма"), std::u16string::npos);
}

TEST(SlipLayout, WideLinesWrapTheLabelWidthAtAByte) {
  // At width 280 the rules and the centred title span the full width, while label lines wrap at a
  // byte: 280 modulo 256 leaves 24.
  const auto lines = Lines(SlipCopy(OperationName(kOpPayment), 3, 10000, u"", true, 280, kNow, kRussian));
  EXPECT_EQ(lines[0].size(), 280u);
  EXPECT_EQ(lines[1].size(), 280u);
  EXPECT_EQ(lines[3].size(), 24u);
  // 10 000 ten-thousandths is one rouble, right-aligned in the 24-column label line.
  EXPECT_EQ(U8(lines[4]), "Сумма:             1 Руб");
  // Widths of zero or less give empty rules instead of failing.
  EXPECT_NO_THROW(SlipCopy(OperationName(kOpPayment), 3, 10000, u"", true, -5, kNow, kRussian));
}

TEST(SlipLayout, AWidthBeyondTheBoundLaysTheSlipOutAtTheBound) {
  // 200 000 000 columns would be 400 MB a line: the slip is laid out at the
  // bound instead, every copy and line still there.
  for (int lineLen : {kMaxSlipWidth, kMaxSlipWidth + 1, 200000000, INT32_MAX}) {
    SCOPED_TRACE(lineLen);
    const auto lines = Lines(BuildSlipText(OperationName(kOpPayment), 1, 1500000, u"************9012", true,
                                           lineLen, kNow, kRussian));
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], std::u16string(kMaxSlipWidth, u'='));
    EXPECT_EQ(lines[1].size(), static_cast<size_t>(kMaxSlipWidth));
    EXPECT_EQ(U8(lines[11]), "[cut]");
    // The empty-journal slip's first line is clamped in the same way.
    EXPECT_EQ(Lines(EmptyJournalSlip(lineLen, kNow, kRussian))[0].size(), static_cast<size_t>(kMaxSlipWidth));
  }
}

// A label line of width characters: the label cut to leave one blank, blanks,
// the value; a value of width characters or more alone, cut to width.
std::u16string LabelLine(const std::u16string& label, const std::u16string& value, size_t width) {
  // A value as wide as the line or wider fills it alone; this also covers width 0, where every
  // label line is empty.
  if (value.size() >= width) return value.substr(0, width);
  // value.size() is below width here, so the subtraction cannot wrap; the label keeps at most the
  // columns that leave one blank before the value.
  const std::u16string cut = label.substr(0, width - value.size() - 1);
  // Example: "Дата:" with the 17-character date at width 24 keeps all 5 label characters, followed
  // by 24 - 5 - 17 = 2 blanks.
  return cut + std::u16string(width - cut.size() - value.size(), u' ') + value;
}

// Beyond the bound only the rules and centred lines are bounded: the label
// lines of slips, reports and the empty-journal slip keep the configured
// width modulo 256.
TEST(SlipLayout, ALineLengthBeyondTheBoundKeepsItsLabelWidth) {
  // Expected label widths are the line length modulo 256: 4097 gives 1, 4352 (17 × 256) gives 0,
  // 5000 gives 136 and INT32_MAX gives 255.
  struct Row { int lineLen; size_t labels; } cases[] = {{4097, 1}, {4352, 0}, {5000, 136}, {INT32_MAX, 255}};
  const std::u16string date = u"17.05.24 14:30:05";
  for (const Row& c : cases) {
    SCOPED_TRACE(c.lineLen);
    const auto slip = Lines(BuildSlipText(OperationName(kOpPayment), 7, 1500000, u"************9012", true,
                                          c.lineLen, kNow, kRussian));
    ASSERT_EQ(slip.size(), 23u);
    // The two copies start at indices 0 and 12, and each has the same line offsets.
    for (size_t copy : {size_t{0}, size_t{12}}) {
      EXPECT_EQ(slip[copy], std::u16string(kMaxSlipWidth, u'='));
      EXPECT_EQ(slip[copy + 1].size(), static_cast<size_t>(kMaxSlipWidth));
      EXPECT_EQ(slip[copy + 3], LabelLine(u"Дата:", date, c.labels));
      EXPECT_EQ(slip[copy + 4], LabelLine(u"Сумма:", u"150 Руб", c.labels));
      EXPECT_EQ(slip[copy + 5], LabelLine(u"RRN:", u"000000000007", c.labels));
      EXPECT_EQ(slip[copy + 6], LabelLine(u"Номер чека:", u"000007", c.labels));
      EXPECT_EQ(slip[copy + 7], LabelLine(u"Карта:", u"************9012", c.labels));
      EXPECT_EQ(slip[copy + 10], std::u16string(kMaxSlipWidth, u'='));
    }

    // Report rows hold their amounts in hundredths, so 15 000 prints as 150 roubles; the second
    // row is of kind 1, which the total subtracts: 150 - 20 = 130.
    const std::vector<ReportRow> rows = {{7, 15000, 0, u"************9012", kNow}, {8, 2000, 1, u"", kNow}};
    const auto report = Lines(BuildReportText(OperationName(kOpSettlement), rows, c.lineLen, kNow, kRussian));
    ASSERT_EQ(report.size(), 21u);
    EXPECT_EQ(report[0], std::u16string(kMaxSlipWidth, u'='));
    EXPECT_EQ(report[4], std::u16string(kMaxSlipWidth, u'-'));
    EXPECT_EQ(report[6], LabelLine(u"Дата:", date, c.labels));
    EXPECT_EQ(report[7], LabelLine(u"Сумма:", u"150 Руб", c.labels));
    EXPECT_EQ(report[8], LabelLine(u"RNN:", u"000000000007", c.labels));
    EXPECT_EQ(report[9], LabelLine(u"Номер чека:", u"000007", c.labels));
    EXPECT_EQ(report[10], LabelLine(u"Карта:", u"************9012", c.labels));
    EXPECT_EQ(report[14], LabelLine(u"Сумма:", u"20 Руб", c.labels));
    EXPECT_EQ(report[19], LabelLine(u"ИТОГ:", u"130 Руб", c.labels));
    EXPECT_EQ(report[20], std::u16string(kMaxSlipWidth, u'='));

    // The empty-journal slip has five lines; its message is a label line with an empty value, so
    // it is cut or padded to the label width.
    const auto empty = Lines(EmptyJournalSlip(c.lineLen, kNow, kRussian));
    ASSERT_EQ(empty.size(), 5u);
    EXPECT_EQ(empty[2], LabelLine(u"Дата:", date, c.labels));
    EXPECT_EQ(empty[3], LabelLine(u"ЖУРНАЛ ТРАНЗАКЦИЙ ПУСТ", u"", c.labels));
    EXPECT_EQ(empty[4], std::u16string(kMaxSlipWidth, u'='));
  }
}

TEST(SlipLayout, AReportStopsBeforeTheRowThatWouldPassTheBound) {
  // Rows of 100 roubles each; at the widest layout not all 2000 fit.
  std::vector<ReportRow> rows;
  // 2000 rows of 10 000 hundredths, or 100 roubles each, so the printed total is 100 times the
  // number of rows printed.
  for (int32_t id = 1; id <= 2000; ++id) rows.push_back({id, 10000, 0, u"************9012", kNow});
  // At 200 000 000 columns (the bound, 4096) the label lines are 200 000 000
  // modulo 256 = 0 wide, so only the size is checked there.
  struct Row { int width; bool all; bool labels; } cases[] = {
      {24, true, true}, {kMaxSlipWidth - 1, false, true}, {200000000, false, false}};
  for (const Row& c : cases) {
    SCOPED_TRACE(c.width);
    size_t printed = 0;
    // The last argument receives how many rows fitted within kMaxSlipUnits; layout stops before
    // the first row that would pass it.
    const std::u16string report = BuildReportText(OperationName(kOpSettlement), rows, c.width, kNow, kRussian, &printed);
    // Whatever the width, the whole text never exceeds kMaxSlipUnits.
    EXPECT_LE(report.size(), kMaxSlipUnits);
    if (c.all) {
      EXPECT_EQ(printed, rows.size());
    } else {
      EXPECT_GT(printed, 0u);
      EXPECT_LT(printed, rows.size());
    }
    if (!c.labels) continue;
    // Exactly the printed rows are listed and totalled.
    const auto lines = Lines(report);
    size_t listed = 0;
    // rfind at position 0 tests whether a line starts with the row label, so each listed row is
    // counted once.
    for (const auto& line : lines) listed += line.rfind(u"RNN:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(listed, printed);
    const std::u16string total = u" " + host::FromUtf8(std::to_string(printed * 100)) + u" Руб";
    // The line before the closing rule holds the total, which must cover the printed rows only.
    const std::u16string last = lines[lines.size() - 2];
    EXPECT_EQ(last.substr(0, 5), u"ИТОГ:");
    EXPECT_EQ(last.substr(last.size() - total.size()), total) << U8(last);
  }
}

TEST(SlipLayout, NumberFormatsKeepTheSign) {
  // Zero padding counts digits only, so a negative number puts its minus before six or twelve
  // padded digits.
  EXPECT_EQ(U8(ReceiptNumberText(7)), "000007");
  EXPECT_EQ(U8(RrnText(7)), "000000000007");
  EXPECT_EQ(U8(ReceiptNumberText(-1)), "-000001");
  EXPECT_EQ(U8(RrnText(-1)), "-000000000001");
}

TEST(SlipLayout, ApprovalQuestion) {
  // 105 000 ten-thousandths is 10.5, shown with the locale's comma; an amount of zero or below
  // leaves out the amount part entirely.
  EXPECT_EQ(U8(ApprovalQuestion(OperationName(kOpPayment), 105000, kRussian)), "ОПЛАТА: 10,5 руб.\r\nОдобрить операцию?");
  EXPECT_EQ(U8(ApprovalQuestion(OperationName(kOpPayment), 0, kRussian)), "ОПЛАТА\r\nОдобрить операцию?");
  EXPECT_EQ(U8(ApprovalQuestion(OperationName(kOpCancellation), -5, kRussian)), "ОТМЕНА\r\nОдобрить операцию?");
  // Exactly, up to four decimals, also where a double has no room for them.
  struct Row { int64_t amount; const char* text; } rows[] = {
      {1, "0,0001"},
      {1500000, "150"},
      {1234567890123456789, "123456789012345,6789"},
      {INT64_MAX, "922337203685477,5807"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(U8(ApprovalQuestion(OperationName(kOpPayment), r.amount, kRussian)),
              std::string("ОПЛАТА: ") + r.text + " руб.\r\nОдобрить операцию?");
  }
}

TEST(SlipLayout, ReportTotalsPaymentsAndPreAuthorisationsLessRefunds) {
  // Kinds 0, 1, 2 and 7 hold 100, 30, 20 and 5 roubles: the total is 100 - 30 + 20 = 90, so the
  // unknown kind 7 is listed but left out of the total.
  std::vector<ReportRow> rows = {{1, 10000, 0, u"************9012", kNow},
                                 {2, 3000, 1, u"", kNow},
                                 {3, 2000, 2, u"", kNow},
                                 {4, 500, 7, u"", kNow}};
  const auto lines = Lines(BuildReportText(OperationName(kOpSettlement), rows, 24, kNow, kRussian));
  EXPECT_EQ(U8(lines[1]), "         СВЕРКА         ");
  // The 17-character date centred in 24 columns takes 3 blanks before and 4 after.
  EXPECT_EQ(U8(lines[2]), "   17.05.24 14:30:05    ");
  EXPECT_EQ(U8(lines[5]), "         ОПЛАТА         ");
  EXPECT_EQ(U8(lines[7]), "Сумма:           100 Руб");
  EXPECT_EQ(U8(lines[8]), "RNN:        000000000001");
  // The header of the kind-7 row, the fourth row listed.
  EXPECT_EQ(U8(lines[26]), "  НЕИЗВЕСТНАЯ ОПЕРАЦИЯ  ");
  EXPECT_EQ(U8(lines[lines.size() - 2]), "ИТОГ:             90 Руб");
  EXPECT_EQ(U8(lines.back()), "========================");
  // An empty operation name gives the title "ОТЧЕТ", and an empty row list still gives a valid
  // report.
  EXPECT_EQ(U8(Lines(BuildReportText(u"", {}, 24, kNow, kRussian))[1]), "         ОТЧЕТ          ");
}

TEST(SlipLayout, EmptyJournalSlip) {
  const auto lines = Lines(EmptyJournalSlip(24, kNow, kRussian));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(U8(lines[3]), "ЖУРНАЛ ТРАНЗАКЦИЙ ПУСТ  ");
  // At width 10 the message is cut to 9 characters and one blank, following the LabelLine rule
  // with an empty value.
  EXPECT_EQ(U8(Lines(EmptyJournalSlip(10, kNow, kRussian))[3]), "ЖУРНАЛ ТР ");
}

TEST(SlipLayout, ExtractCardNumberMasksTheDigitsBeforeTheTrackSeparator) {
  // Only the digits before '=' count, spaces are skipped, and all but the last four are masked;
  // four digits or fewer give an empty result.
  EXPECT_EQ(U8(ExtractCardNumber(u"4276123456789012=25121011239")), "************9012");
  EXPECT_EQ(U8(ExtractCardNumber(u"4276 1234 5678 9012")), "************9012");
  EXPECT_EQ(U8(ExtractCardNumber(u"1234")), "");
  EXPECT_EQ(U8(ExtractCardNumber(u"")), "");
}

}  // namespace
}  // namespace emulator
