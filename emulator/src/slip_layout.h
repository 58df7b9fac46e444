// The texts the emulated terminal prints: the two-copy operation slip, the
// settlement report, the empty-journal slip, the cashier's approval question
// and the operation number formats. Pure C++: the clock and the locale's
// separators come in as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resource_texts.h"
#include "slip_lines.h"

namespace emulator {

// Bounds of what the terminal prints, so that no setting and no journal can
// make a slip exhaust memory: a width beyond kMaxSlipWidth lays the rules
// and centred lines of a slip or report out at that width, while its label
// lines stay at the configured width modulo 256 (136 for 5000), and a
// settlement report ends before the row that would take it past
// kMaxSlipUnits 16-bit units (16 MB of text).
constexpr int kMaxSlipWidth = 4096;
constexpr std::size_t kMaxSlipUnits = std::size_t{1} << 23;

// "%.6d" (receipt number, authorisation code) and "%.12d" (RRN) of a number;
// a negative number keeps its minus sign in front of the digits.
std::u16string ReceiptNumberText(int32_t number);
std::u16string RrnText(int32_t number);

// name, then ": <amount> руб." when the amount is above 0, then CR LF and
// "Одобрить операцию?".
std::u16string ApprovalQuestion(const std::u16string& name, int64_t amount, const LocaleFormat& format);

// One copy of an operation slip, every line ended by CR LF. number -1 prints
// no RRN and receipt lines; amount 0 no amount line; an empty card no card line.
std::u16string SlipCopy(const std::u16string& name, int32_t number, int64_t amount, const std::u16string& card,
                      bool approved, int width, const DateTimeParts& now, const LocaleFormat& format);
// Two copies with "[cut]" between them.
std::u16string BuildSlipText(const std::u16string& name, int32_t number, int64_t amount, const std::u16string& card,
                           bool approved, int width, const DateTimeParts& now, const LocaleFormat& format);

// One journal row as the report prints it.
struct ReportRow {
  int32_t id = 0;
  int32_t kopecks = 0;
  int32_t operType = 0;
  std::u16string card;
  DateTimeParts date;
};

// The report of the given rows (ascending numbers) under a title; one copy.
// Only the leading rows that fit kMaxSlipUnits are printed, and counted in
// the total; *printed (when given) receives how many.
std::u16string BuildReportText(const std::u16string& title, const std::vector<ReportRow>& rows, int width,
                             const DateTimeParts& now, const LocaleFormat& format,
                             std::size_t* printed = nullptr);

// The settlement slip of an empty journal.
std::u16string EmptyJournalSlip(int width, const DateTimeParts& now, const LocaleFormat& format);

// The masked card number for a slip: the part before the first "=", only
// its digits, then masked but for the last four.
std::u16string ExtractCardNumber(const std::u16string& card);

}  // namespace emulator
