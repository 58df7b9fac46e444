// Slip, report and question texts of the emulated terminal.
#include "slip_layout.h"

#include <cstdio>

#include "oper_journal.h"
#include "text_journal.h"

namespace emulator {

namespace {

const wchar_t kCrLf[] = L"\r\n";

std::wstring Formatted(const char* pattern, int32_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, pattern, number);
  return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

// A line of width copies of one character (none for a width of 0 or less).
std::wstring Rule(int width, wchar_t c) { return std::wstring(width > 0 ? static_cast<size_t>(width) : 0, c); }

// Label lines take the width as an unsigned byte, as the slips always have.
std::wstring Line(const wchar_t* label, const std::wstring& value, int width) {
  return LabelValueStr(label, value, static_cast<std::uint8_t>(width), L' ') + kCrLf;
}

std::wstring Roubles(double roubles, const LocaleFormat& format) {
  return FormatRoubles(roubles, format.decimalSeparator) + L" Руб";
}

std::wstring UpperCyrillic(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c -= 32;
    else if (c >= 0x0430 && c <= 0x044F) c -= 32;
    else if (c >= 0x0450 && c <= 0x045F) c -= 80;
  }
  return text;
}

}  // namespace

std::wstring ReceiptNumberText(int32_t number) { return Formatted("%.6d", number); }
std::wstring RrnText(int32_t number) { return Formatted("%.12d", number); }

std::wstring ApprovalQuestion(const std::wstring& name, int64_t amount, const LocaleFormat& format) {
  std::wstring question = name;
  if (amount > 0) question += L": " + FormatCurrencyExact(amount, format.decimalSeparator) + L" руб.";
  return question + kCrLf + L"Одобрить операцию?";
}

std::wstring SlipCopy(const std::wstring& name, int32_t number, int64_t amount, const std::wstring& card,
                      bool approved, int width, const DateTimeParts& now, const LocaleFormat& format) {
  std::wstring s = Rule(width, L'=') + kCrLf;
  s += CenterStr(name, width) + kCrLf;
  s += kCrLf;
  s += Line(L"Дата:", FormatSlipDateTime(now, format), width);
  if (amount != 0) s += Line(L"Сумма:", Roubles(static_cast<double>(amount) / 10000.0, format), width);
  if (number != -1) {
    s += Line(L"RRN:", RrnText(number), width);
    s += Line(L"Номер чека:", ReceiptNumberText(number), width);
  }
  if (!card.empty()) s += Line(L"Карта:", card, width);
  s += kCrLf;
  s += CenterStr(approved ? L"ОДОБРЕНО" : L"ОТКЛОНЕНО", width) + kCrLf;
  s += Rule(width, L'=') + kCrLf;
  return s;
}

std::wstring BuildSlipText(const std::wstring& name, int32_t number, int64_t amount, const std::wstring& card,
                           bool approved, int width, const DateTimeParts& now, const LocaleFormat& format) {
  const std::wstring copy = SlipCopy(name, number, amount, card, approved, width, now, format);
  return copy + L"[cut]" + kCrLf + copy;
}

std::wstring BuildReportText(const std::wstring& title, const std::vector<ReportRow>& rows, int width,
                             const DateTimeParts& now, const LocaleFormat& format) {
  std::wstring s = Rule(width, L'=') + kCrLf;
  s += CenterStr(title.empty() ? OperationName(kOpReport) : title, width) + kCrLf;
  s += CenterStr(FormatSlipDateTime(now, format), width) + kCrLf;
  s += kCrLf;
  int64_t total = 0;
  for (const ReportRow& row : rows) {
    s += Rule(width, L'-') + kCrLf;
    s += CenterStr(OperTypeName(row.operType), width) + kCrLf;
    s += Line(L"Дата:", FormatSlipDateTime(row.date, format), width);
    s += Line(L"Сумма:", Roubles(row.kopecks / 100.0, format), width);
    s += Line(L"RNN:", RrnText(row.id), width);
    s += Line(L"Номер чека:", ReceiptNumberText(row.id), width);
    s += Line(L"Карта:", row.card, width);
    if (row.operType == kOperPayment || row.operType == kOperPreAuthorization) total += row.kopecks;
    else if (row.operType == kOperRefund) total -= row.kopecks;
  }
  s += kCrLf;
  s += Line(L"ИТОГ:", Roubles(static_cast<double>(total) / 100.0, format), width);
  s += Rule(width, L'=') + kCrLf;
  return s;
}

std::wstring EmptyJournalSlip(int width, const DateTimeParts& now, const LocaleFormat& format) {
  std::wstring s = Rule(width, L'=') + kCrLf;
  s += CenterStr(OperationName(kOpSettlement), width) + kCrLf;
  s += Line(L"Дата:", FormatSlipDateTime(now, format), width);
  s += LabelValueStr(UpperCyrillic(kJournalEmptyText), L"", static_cast<std::uint8_t>(width), L' ') + kCrLf;
  s += Rule(width, L'=') + kCrLf;
  return s;
}

std::wstring ExtractCardNumber(const std::wstring& card) {
  std::wstring text = card.substr(0, 255);
  text = text.substr(0, text.find(L'='));
  std::wstring digits;
  for (wchar_t c : text)
    if (c >= L'0' && c <= L'9') digits += c;
  if (digits.size() <= 4) return L"";
  return std::wstring(digits.size() - 4, L'*') + digits.substr(digits.size() - 4);
}

}  // namespace emulator
