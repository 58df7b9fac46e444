// The daily text journal: every operation of the emulator, approved or not,
// appends one block of labelled lines, 43 characters wide, to
// <data folder>\OperationsJournal\Journal_yyyy.mm.dd.txt, in the system's
// ANSI code page (Windows-1251 on a Russian system). Nothing is written
// while the journal is switched off (setting JournalEnabled).
// Offers TextJournalEntry, BuildTextJournalBlock, TextJournalFileName,
// WriteTextJournal and AwaitTextJournal. Every block of every kind goes
// through WriteTextJournal, so several threads and processes may write one
// file at once and each block lands whole, after the last one, never inside
// another.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"
#include "slip_lines.h"

namespace emulator {

constexpr int kTextJournalWidth = 43;

// Text of result code 4501 (the journal held no operation).
extern const char16_t kJournalEmptyText[];

// One block of the text journal.
struct TextJournalEntry {
  std::u16string operationName;      // "ОПЛАТА", "СВЕРКА", ...
  std::int32_t resultCode = 0;     // equipment error code, 0 success
  std::int64_t amount = 0;         // currency: ten-thousandths of a rouble
  std::u16string card;               // card text shown on the "Карта:" line
  std::u16string rrn;
  std::u16string receiptNumber;
  std::u16string authorizationCode;
  // Shown, wrapped at 43 columns, below the code line when resultCode is not
  // 0: the driver's GetJournalErrorText(code) ("Журнал транзакций пуст" for
  // 4501, else the equipment error table's text).
  std::u16string errorText;
};

// The block without its final line break: lines joined with CR LF.
std::u16string BuildTextJournalBlock(const TextJournalEntry& entry, const DateTimeParts& now,
                                   const LocaleFormat& format);

// <deviceFolder>\OperationsJournal\Journal_yyyy.mm.dd.txt for that day.
std::u16string TextJournalFileName(const std::u16string& deviceFolder, const DateTimeParts& day);

// Appends the entry's block and a line break to today's file when enabled is
// true (creating the folder and the file when missing); does nothing when
// it is false. File-system failures throw std::filesystem::filesystem_error
// or std::runtime_error; a file another program keeps locked for longer
// than lockWaitMs throws platform::AppendLockTimeout (with 0, a caller that
// holds a lock others queue behind only tries the file's lock once, and
// waits for it with no lock held: AwaitTextJournal). The file is closed on
// the way out.
void WriteTextJournal(const std::u16string& deviceFolder, bool enabled, const TextJournalEntry& entry,
                      int lockWaitMs = platform::kAppendLockWaitMs);

// The same with the moment and separators given (for tests and callers that
// already hold them).
void WriteTextJournal(const std::u16string& deviceFolder, bool enabled, const TextJournalEntry& entry,
                      const DateTimeParts& now, const LocaleFormat& format,
                      int lockWaitMs = platform::kAppendLockWaitMs);

// Waits, as an append does, at most lockWaitMs until no other program holds
// today's file locked, so that a caller may wait before it takes a lock that
// others queue behind. Throws platform::AppendLockTimeout.
void AwaitTextJournal(const std::u16string& deviceFolder, int lockWaitMs = platform::kAppendLockWaitMs);

}  // namespace emulator
