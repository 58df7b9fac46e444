// The daily text journal: blocks of labelled lines appended to one file per
// day, in the ANSI code page, each whole under the file's append lock.
#include "text_journal.h"

#include <cstdio>
#include <filesystem>

#include "platform.h"

namespace emulator {

// Header names this as the text of result code 4501; callers put it in TextJournalEntry::errorText
// so it is printed below the code line.
const char16_t kJournalEmptyText[] = u"Журнал транзакций пуст";

namespace {

const char16_t kCrLf[] = u"\r\n";

// The result ends with kPathDelimiter, so TextJournalFileName can append the file name with no
// separator of its own.
std::u16string TextJournalFolder(const std::u16string& deviceFolder) {
  return platform::IncludeTrailingPathDelimiter(deviceFolder) + u"OperationsJournal" + platform::kPathDelimiter;
}

// Every labelled line is built here, so all of them share kTextJournalWidth and a space fill.
std::u16string Line(const char16_t* label, const std::u16string& value) {
  return LabelValueStr(label, value, kTextJournalWidth, u' ');
}

}  // namespace

// With resultCode 0 the block has nine lines: the rule, the centred name and seven labelled lines.
// The last line carries no CR LF; WriteTextJournal adds it.
std::u16string BuildTextJournalBlock(const TextJournalEntry& entry, const DateTimeParts& now,
                                   const LocaleFormat& format) {
  std::u16string block;
  block += std::u16string(kTextJournalWidth, u'-') + kCrLf;
  block += CenterStr(entry.operationName, kTextJournalWidth) + kCrLf;
  block += Line(u"Дата:", FormatSlipDateTime(now, format)) + kCrLf;
  block += Line(u"Сумма:", FormatAmount(entry.amount, AmountForm::kGeneral, format.decimalSeparator) + u" Руб") +
           kCrLf;
  block += Line(u"Карта:", entry.card) + kCrLf;
  block += Line(u"RRN:", entry.rrn) + kCrLf;
  block += Line(u"Номер чека:", entry.receiptNumber) + kCrLf;
  block += Line(u"Код авторизации:", entry.authorizationCode) + kCrLf;
  block += Line(u"Код ошибки:", host::FromUtf8(std::to_string(entry.resultCode)));
  // Wrapped error lines follow a CR LF only for a failed operation, so a successful block ends at
  // the code line.
  if (entry.resultCode != 0) block += kCrLf + WrapText(entry.errorText, kTextJournalWidth);
  return block;
}

std::u16string TextJournalFileName(const std::u16string& deviceFolder, const DateTimeParts& day) {
  char date[32];
  // The remainders cap each field's digit count, so the text always fits the 32-byte buffer; month
  // 3 and day 7 print as 03 and 07.
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", day.year % 10000, day.month % 100,
                day.day % 100);
  return TextJournalFolder(deviceFolder) + u"Journal_" + host::FromUtf8(date) + u".txt";
}

void WriteTextJournal(const std::u16string& deviceFolder, bool enabled, const TextJournalEntry& entry,
                      const DateTimeParts& now, const LocaleFormat& format, int lockWaitMs) {
  if (!enabled) return;
  // Creates any missing folders and does nothing when they exist; on failure this overload throws
  // std::filesystem::filesystem_error.
  std::filesystem::create_directories(std::filesystem::path(TextJournalFolder(deviceFolder)));
  const std::u16string text = BuildTextJournalBlock(entry, now, format) + kCrLf;
  // The file name is taken from the same `now` that the Дата line prints, so a block lands in the
  // file of the day it shows.
  platform::AppendToFile(TextJournalFileName(deviceFolder, now), platform::ToAnsi(text), platform::ToAnsi(kCrLf),
                         lockWaitMs);
}

void WriteTextJournal(const std::u16string& deviceFolder, bool enabled, const TextJournalEntry& entry,
                      int lockWaitMs) {
  // Returning here skips LocalNow and SystemLocaleFormat when the journal is off.
  if (!enabled) return;
  WriteTextJournal(deviceFolder, enabled, entry, LocalNow(), SystemLocaleFormat(), lockWaitMs);
}

void AwaitTextJournal(const std::u16string& deviceFolder, int lockWaitMs) {
  // Builds today's name the same way a write made now does, so it waits on the same file's lock.
  platform::AwaitAppendLock(TextJournalFileName(deviceFolder, LocalNow()), lockWaitMs);
}

}  // namespace emulator
