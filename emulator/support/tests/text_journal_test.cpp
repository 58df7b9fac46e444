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
  format.dateSeparator = u'.';
  format.decimalSeparator = u',';
  return format;
}

std::vector<std::u16string> Lines(const std::u16string& block) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = block.find(u"\r\n", start);
    lines.push_back(block.substr(start, end - start));
    if (end == std::u16string::npos) return lines;
    start = end + 2;
  }
}

// A label line of width 43: the label, blanks, the value at the right edge.
std::u16string Labelled(const std::u16string& label, const std::u16string& value) {
  return label + std::u16string(43 - label.size() - value.size(), u' ') + value;
}

TextJournalEntry ApprovedPaymentNumber7() {
  TextJournalEntry entry;
  entry.operationName = u"ОПЛАТА";
  entry.resultCode = 0;
  entry.amount = 1500000;  // 150 roubles
  entry.rrn = u"000000000007";
  entry.receiptNumber = u"000007";
  entry.authorizationCode = u"000007";
  return entry;
}

TEST(TextJournalBlock, ApprovedPayment) {
  const std::vector<std::u16string> expected = {
      std::u16string(43, u'-'),
      std::u16string(18, u' ') + u"ОПЛАТА" + std::u16string(19, u' '),
      Labelled(u"Дата:", u"17.05.24 14:30:05"),
      Labelled(u"Сумма:", u"150 Руб"),
      u"Карта:" + std::u16string(37, u' '),
      Labelled(u"RRN:", u"000000000007"),
      Labelled(u"Номер чека:", u"000007"),
      Labelled(u"Код авторизации:", u"000007"),
      Labelled(u"Код ошибки:", u"0"),
  };
  const std::vector<std::u16string> lines =
      Lines(BuildTextJournalBlock(ApprovedPaymentNumber7(), May17(), Russian()));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i], expected[i]) << host::ToUtf8(lines[i]);
    EXPECT_EQ(lines[i].size(), 43u);
  }
}

TEST(TextJournalBlock, DeclinedAndErrorTexts) {
  struct Case {
    const char* name;
    std::int32_t code;
    std::u16string errorText;
    std::vector<std::u16string> tail;  // the lines after "Код авторизации:"
  };
  const Case cases[] = {
      {"declined", 4003, u"Операция не была одобрена",
       {Labelled(u"Код ошибки:", u"4003"), u"Операция не была одобрена"}},
      {"empty journal", 4501, kJournalEmptyText,
       {Labelled(u"Код ошибки:", u"4501"), u"Журнал транзакций пуст"}},
      {"long text wrapped at 43", 99107,
       u"Ошибка команды, либо команда не поддерживается данным устройством, либо переданны "
       u"некорректные данные",
       {Labelled(u"Код ошибки:", u"99107"), u"Ошибка команды, либо команда не ",
        u"поддерживается данным устройством, либо ", u"переданны некорректные данные"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextJournalEntry entry;
    entry.operationName = u"ОТМЕНА";
    entry.resultCode = c.code;
    entry.errorText = c.errorText;
    const std::vector<std::u16string> lines = Lines(BuildTextJournalBlock(entry, May17(), Russian()));
    ASSERT_EQ(lines.size(), 8 + c.tail.size());
    EXPECT_EQ(lines[3], Labelled(u"Сумма:", u"0 Руб"));
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
      EXPECT_EQ(lines[8 + i], c.tail[i]) << host::ToUtf8(lines[8 + i]);
      EXPECT_LE(lines[8 + i].size(), 43u);
    }
  }
}

TEST(TextJournalFile, NameAndFolder) {
  DateTimeParts day = May17();
  day.month = 1;
  day.day = 2;
#if defined(_WIN32)
  EXPECT_EQ(TextJournalFileName(u"C:\\Data\\a_emulpos83", day),
            u"C:\\Data\\a_emulpos83\\OperationsJournal\\Journal_2024.01.02.txt");
#else
  EXPECT_EQ(TextJournalFileName(u"/data/a_emulpos83/", day),
            u"/data/a_emulpos83/OperationsJournal/Journal_2024.01.02.txt");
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
  const std::u16string block = BuildTextJournalBlock(ApprovedPaymentNumber7(), May17(), Russian());
  EXPECT_EQ(first, platform::ToAnsi(block + u"\r\n"));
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
  const std::u16string today = TextJournalFileName(folder.wide(), now);
  EXPECT_EQ(fs::directory_iterator(folder.path() / "OperationsJournal")->path().filename().u16string(),
            fs::path(today).filename().u16string());
}

TEST(TextJournalFile, AFolderThatCannotBeMadeIsAnError) {
  TestFolder folder;
  std::ofstream(folder.path() / "OperationsJournal") << "a file in the way";
  EXPECT_ANY_THROW(
      WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), May17(), Russian()));
}

}  // namespace
}  // namespace emulator
