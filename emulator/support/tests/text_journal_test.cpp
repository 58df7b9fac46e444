// The daily text journal: the block layout at width 43, the file it goes to,
// appending, and nothing written while the journal is off.
#include "text_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "test_folder.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

DateTimeParts May17() {
  DateTimeParts when{2024, 5, 17, 14, 30, 5};
  return when;
}

LocaleFormat Russian() {
  LocaleFormat format;
  format.dateSeparator = L'.';
  format.decimalSeparator = L',';
  return format;
}

std::vector<std::wstring> Lines(const std::wstring& block) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = block.find(L"\r\n", start);
    lines.push_back(block.substr(start, end - start));
    if (end == std::wstring::npos) return lines;
    start = end + 2;
  }
}

// A label line of width 43: the label, blanks, the value at the right edge.
std::wstring Labelled(const std::wstring& label, const std::wstring& value) {
  return label + std::wstring(43 - label.size() - value.size(), L' ') + value;
}

TextJournalEntry ApprovedPaymentNumber7() {
  TextJournalEntry entry;
  entry.operationName = L"ОПЛАТА";
  entry.resultCode = 0;
  entry.amount = 1500000;  // 150 roubles
  entry.rrn = L"000000000007";
  entry.receiptNumber = L"000007";
  entry.authorizationCode = L"000007";
  return entry;
}

TEST(TextJournalBlock, ApprovedPayment) {
  const std::vector<std::wstring> expected = {
      std::wstring(43, L'-'),
      std::wstring(18, L' ') + L"ОПЛАТА" + std::wstring(19, L' '),
      Labelled(L"Дата:", L"17.05.24 14:30:05"),
      Labelled(L"Сумма:", L"150 Руб"),
      L"Карта:" + std::wstring(37, L' '),
      Labelled(L"RRN:", L"000000000007"),
      Labelled(L"Номер чека:", L"000007"),
      Labelled(L"Код авторизации:", L"000007"),
      Labelled(L"Код ошибки:", L"0"),
  };
  const std::vector<std::wstring> lines =
      Lines(BuildTextJournalBlock(ApprovedPaymentNumber7(), May17(), Russian()));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i], expected[i]) << ToUtf8(lines[i]);
    EXPECT_EQ(lines[i].size(), 43u);
  }
}

TEST(TextJournalBlock, DeclinedAndErrorTexts) {
  struct Case {
    const char* name;
    std::int32_t code;
    std::wstring errorText;
    std::vector<std::wstring> tail;  // the lines after "Код авторизации:"
  };
  const Case cases[] = {
      {"declined", 4003, L"Операция не была одобрена",
       {Labelled(L"Код ошибки:", L"4003"), L"Операция не была одобрена"}},
      {"empty journal", 4501, kJournalEmptyText,
       {Labelled(L"Код ошибки:", L"4501"), L"Журнал транзакций пуст"}},
      {"long text wrapped at 43", 99107,
       L"Ошибка команды, либо команда не поддерживается данным устройством, либо переданны "
       L"некорректные данные",
       {Labelled(L"Код ошибки:", L"99107"), L"Ошибка команды, либо команда не ",
        L"поддерживается данным устройством, либо ", L"переданны некорректные данные"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextJournalEntry entry;
    entry.operationName = L"ОТМЕНА";
    entry.resultCode = c.code;
    entry.errorText = c.errorText;
    const std::vector<std::wstring> lines = Lines(BuildTextJournalBlock(entry, May17(), Russian()));
    ASSERT_EQ(lines.size(), 8 + c.tail.size());
    EXPECT_EQ(lines[3], Labelled(L"Сумма:", L"0 Руб"));
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
      EXPECT_EQ(lines[8 + i], c.tail[i]) << ToUtf8(lines[8 + i]);
      EXPECT_LE(lines[8 + i].size(), 43u);
    }
  }
}

TEST(TextJournalFile, NameAndFolder) {
  DateTimeParts day = May17();
  day.month = 1;
  day.day = 2;
#if defined(_WIN32)
  EXPECT_EQ(TextJournalFileName(L"C:\\Data\\a_emulpos83", day),
            L"C:\\Data\\a_emulpos83\\OperationsJournal\\Journal_2024.01.02.txt");
#else
  EXPECT_EQ(TextJournalFileName(L"/data/a_emulpos83/", day),
            L"/data/a_emulpos83/OperationsJournal/Journal_2024.01.02.txt");
#endif
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TextJournalFile, AppendsOneBlockPerOperationToTheFileOfTheDay) {
  TestFolder folder;
  const fs::path file = folder.path() / "OperationsJournal" / "Journal_2024.05.17.txt";
  WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), May17(), Russian());
  const std::string first = ReadBytes(file);
  const std::wstring block = BuildTextJournalBlock(ApprovedPaymentNumber7(), May17(), Russian());
  EXPECT_EQ(first, ToAnsi(block + L"\r\n"));
  WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), May17(), Russian());
  EXPECT_EQ(ReadBytes(file), first + first);
  // Another day, another file.
  DateTimeParts next = May17();
  next.day = 18;
  WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), next, Russian());
  EXPECT_TRUE(fs::exists(folder.path() / "OperationsJournal" / "Journal_2024.05.18.txt"));
  EXPECT_EQ(ReadBytes(file), first + first);
}

TEST(TextJournalFile, NothingIsWrittenWhenTheJournalIsOff) {
  TestFolder folder;
  WriteTextJournal(folder.wide(), false, ApprovedPaymentNumber7(), May17(), Russian());
  WriteTextJournal(folder.wide(), false, ApprovedPaymentNumber7());
  EXPECT_FALSE(fs::exists(folder.path() / "OperationsJournal"));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(TextJournalFile, TodayWithTheSystemClock) {
  TestFolder folder;
  WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7());
  const DateTimeParts now = LocalNow();
  // The file of today (or of tomorrow, when midnight fell in between).
  const std::wstring today = TextJournalFileName(folder.wide(), now);
  EXPECT_EQ(fs::directory_iterator(folder.path() / "OperationsJournal")->path().filename().wstring(),
            fs::path(today).filename().wstring());
}

TEST(TextJournalFile, AFolderThatCannotBeMadeIsAnError) {
  TestFolder folder;
  std::ofstream(folder.path() / "OperationsJournal") << "a file in the way";
  EXPECT_ANY_THROW(
      WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), May17(), Russian()));
}

}  // namespace
}  // namespace emulator
