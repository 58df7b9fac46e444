// The daily text journal: blocks of labelled lines appended to one file per
// day, written in the ANSI code page in a single append each.
#include "text_journal.h"

#include <cstdio>
#include <filesystem>

#include "platform.h"

namespace emulator {

const wchar_t kJournalEmptyText[] = L"Журнал транзакций пуст";

namespace {

const wchar_t kCrLf[] = L"\r\n";

std::wstring TextJournalFolder(const std::wstring& deviceFolder) {
  return IncludeTrailingPathDelimiter(deviceFolder) + L"OperationsJournal" + kPathDelimiter;
}

std::wstring Line(const wchar_t* label, const std::wstring& value) {
  return LabelValueStr(label, value, kTextJournalWidth, L' ');
}

}  // namespace

std::wstring BuildTextJournalBlock(const TextJournalEntry& entry, const DateTimeParts& now,
                                   const LocaleFormat& format) {
  std::wstring block;
  block += std::wstring(kTextJournalWidth, L'-') + kCrLf;
  block += CenterStr(entry.operationName, kTextJournalWidth) + kCrLf;
  block += Line(L"Дата:", FormatSlipDateTime(now, format)) + kCrLf;
  block += Line(L"Сумма:", FormatCurrencyRoubles(entry.amount, format.decimalSeparator) + L" Руб") +
           kCrLf;
  block += Line(L"Карта:", entry.card) + kCrLf;
  block += Line(L"RRN:", entry.rrn) + kCrLf;
  block += Line(L"Номер чека:", entry.receiptNumber) + kCrLf;
  block += Line(L"Код авторизации:", entry.authorizationCode) + kCrLf;
  block += Line(L"Код ошибки:", std::to_wstring(entry.resultCode));
  if (entry.resultCode != 0) block += kCrLf + WrapText(entry.errorText, kTextJournalWidth);
  return block;
}

std::wstring TextJournalFileName(const std::wstring& deviceFolder, const DateTimeParts& day) {
  wchar_t date[32];
  std::swprintf(date, sizeof date / sizeof date[0], L"%04d.%02d.%02d", day.year % 10000,
                day.month % 100, day.day % 100);
  return TextJournalFolder(deviceFolder) + L"Journal_" + date + L".txt";
}

void WriteTextJournal(const std::wstring& deviceFolder, bool enabled, const TextJournalEntry& entry,
                      const DateTimeParts& now, const LocaleFormat& format) {
  if (!enabled) return;
  std::filesystem::create_directories(std::filesystem::path(TextJournalFolder(deviceFolder)));
  const std::wstring text = BuildTextJournalBlock(entry, now, format) + kCrLf;
  AppendToFile(TextJournalFileName(deviceFolder, now), ToAnsi(text));
}

void WriteTextJournal(const std::wstring& deviceFolder, bool enabled, const TextJournalEntry& entry) {
  if (!enabled) return;
  WriteTextJournal(deviceFolder, enabled, entry, LocalNow(), SystemLocaleFormat());
}

}  // namespace emulator
