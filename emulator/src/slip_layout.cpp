// Slip, report and question texts of the emulated terminal.
#include "slip_layout.h"

#include <cstdio>

#include "oper_journal.h"
#include "text_journal.h"

namespace emulator {

namespace {

// Every slip, report and question line ends with this CR LF pair, including the last line of each
// text.
const char16_t kCrLf[] = u"\r\n";

// Runs a printf pattern over one number into a 32-byte buffer and widens each byte to one 16-bit
// unit; the output is only digits and a minus sign, so widening keeps it. For example, "%.6d" of
// 42 gives "000042" and of -42 gives "-000042".
std::u16string Formatted(const char* pattern, int32_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, pattern, number);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// The width a slip is laid out at.
int SlipWidth(int width) { return width < kMaxSlipWidth ? width : kMaxSlipWidth; }

// A line of width copies of one character (none for a width of 0 or less).
std::u16string Rule(int width, char16_t c) { return std::u16string(width > 0 ? static_cast<size_t>(width) : 0, c); }

// Label lines take the configured width as an unsigned byte, as the slips
// always have: the bound of the other lines does not change them.
std::u16string Line(const std::u16string& label, const std::u16string& value, int width) {
  return LabelValueStr(label, value, static_cast<std::uint8_t>(width), u' ') + kCrLf;
}

std::u16string Roubles(double roubles, const LocaleFormat& format) {
  return FormatAmount(roubles, format.decimalSeparator) + u" Руб";
}

// Latin a–z and Cyrillic U+0430–U+044F move down 32 to their capitals. U+0450–U+045F move down 80
// to U+0400–U+040F, so U+0451 becomes U+0401. Every other unit is left as it is.
std::u16string UpperCyrillic(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c -= 32;
    else if (c >= 0x0430 && c <= 0x044F) c -= 32;
    else if (c >= 0x0450 && c <= 0x045F) c -= 80;
  }
  return text;
}

}  // namespace

std::u16string ReceiptNumberText(int32_t number) { return Formatted("%.6d", number); }
std::u16string RrnText(int32_t number) { return Formatted("%.12d", number); }

std::u16string ApprovalQuestion(const std::u16string& name, int64_t amount, const LocaleFormat& format) {
  std::u16string question = name;
  if (amount > 0) question += u": " + FormatAmount(amount, AmountForm::kExact, format.decimalSeparator) + u" руб.";
  return question + kCrLf + u"Одобрить операцию?";
}

std::u16string SlipCopy(const std::u16string& name, int32_t number, int64_t amount, const std::u16string& card,
                      bool approved, int lineLen, const DateTimeParts& now, const LocaleFormat& format) {
  // Rules and centred lines use the clamped width, but the label lines below get the raw lineLen.
  // With lineLen 5000, the rules are 4096 wide while the label lines are 136.
  const int width = SlipWidth(lineLen);
  std::u16string s = Rule(width, u'=') + kCrLf;
  s += CenterStr(name, width) + kCrLf;
  s += kCrLf;
  s += Line(u"Дата:", FormatSlipDateTime(now, format), lineLen);
  // The amount is in ten-thousandths of a rouble, so 1500000 prints as 150. An amount of 0 prints
  // no line at all.
  if (amount != 0) s += Line(u"Сумма:", Roubles(static_cast<double>(amount) / 10000.0, format), lineLen);
  if (number != -1) {
    // RRN and receipt number come from the same number and differ only in padding: 7 gives
    // "000000000007" and "000007".
    s += Line(u"RRN:", RrnText(number), lineLen);
    s += Line(u"Номер чека:", ReceiptNumberText(number), lineLen);
  }
  if (!card.empty()) s += Line(u"Карта:", card, lineLen);
  s += kCrLf;
  s += CenterStr(approved ? u"ОДОБРЕНО" : u"ОТКЛОНЕНО", width) + kCrLf;
  s += Rule(width, u'=') + kCrLf;
  return s;
}

std::u16string BuildSlipText(const std::u16string& name, int32_t number, int64_t amount, const std::u16string& card,
                           bool approved, int width, const DateTimeParts& now, const LocaleFormat& format) {
  const std::u16string copy = SlipCopy(name, number, amount, card, approved, width, now, format);
  // One copy is laid out once and repeated, so both halves carry the same date and text.
  return copy + u"[cut]" + kCrLf + copy;
}

std::u16string BuildReportText(const std::u16string& title, const std::vector<ReportRow>& rows, int lineLen,
                             const DateTimeParts& now, const LocaleFormat& format, std::size_t* printed) {
  const int width = SlipWidth(lineLen);
  std::u16string s = Rule(width, u'=') + kCrLf;
  // An empty title falls back to the report operation's name.
  s += CenterStr(title.empty() ? OperationName(kOpReport) : title, width) + kCrLf;
  s += CenterStr(FormatSlipDateTime(now, format), width) + kCrLf;
  s += kCrLf;
  // The closing lines: an empty line, the total (a label line, at most 255
  // characters) and the rule.
  const std::size_t closing = 2 + (255 + 2) + Rule(width, u'=').size() + 2;
  int64_t total = 0;
  std::size_t count = 0;
  for (const ReportRow& row : rows) {
    std::u16string block = Rule(width, u'-') + kCrLf;
    block += CenterStr(OperTypeName(row.operType), width) + kCrLf;
    block += Line(u"Дата:", FormatSlipDateTime(row.date, format), lineLen);
    // Report rows hold kopecks, so they are divided by 100, unlike the slip's divisor of 10000.
    block += Line(u"Сумма:", Roubles(row.kopecks / 100.0, format), lineLen);
    block += Line(u"RNN:", RrnText(row.id), lineLen);
    block += Line(u"Номер чека:", ReceiptNumberText(row.id), lineLen);
    block += Line(u"Карта:", row.card, lineLen);
    // The check runs before the block is appended. The first row that would overflow ends the
    // report, even if a later, shorter row would fit, and neither the count nor the total includes
    // it.
    if (s.size() + block.size() + closing > kMaxSlipUnits) break;
    s += block;
    ++count;
    // Payments and pre-authorisations add and refunds subtract. Any other type is printed but
    // leaves the total alone: a payment of 10000 and a refund of 2500 total 7500 kopecks, printed
    // as 75.
    if (row.operType == kOperPayment || row.operType == kOperPreAuthorization) total += row.kopecks;
    else if (row.operType == kOperRefund) total -= row.kopecks;
  }
  s += kCrLf;
  s += Line(u"ИТОГ:", Roubles(static_cast<double>(total) / 100.0, format), lineLen);
  s += Rule(width, u'=') + kCrLf;
  if (printed) *printed = count;
  return s;
}

std::u16string EmptyJournalSlip(int lineLen, const DateTimeParts& now, const LocaleFormat& format) {
  const int width = SlipWidth(lineLen);
  std::u16string s = Rule(width, u'=') + kCrLf;
  s += CenterStr(OperationName(kOpSettlement), width) + kCrLf;
  s += Line(u"Дата:", FormatSlipDateTime(now, format), lineLen);
  // The empty-journal text is printed upper-cased, as a label line with an empty value.
  s += Line(UpperCyrillic(kJournalEmptyText), u"", lineLen);
  s += Rule(width, u'=') + kCrLf;
  return s;
}

std::u16string ExtractCardNumber(const std::u16string& card) {
  // At most 255 units are examined. If there is no "=", find gives npos and the whole text is
  // kept.
  std::u16string text = card.substr(0, 255);
  text = text.substr(0, text.find(u'='));
  std::u16string digits;
  for (char16_t c : text)
    if (c >= u'0' && c <= u'9') digits += c;
  // Four digits or fewer give the empty text. "4111111111111111=2512" gives twelve asterisks
  // followed by "1111".
  if (digits.size() <= 4) return u"";
  return std::u16string(digits.size() - 4, u'*') + digits.substr(digits.size() - 4);
}

}  // namespace emulator
