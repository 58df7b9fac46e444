// The daily text journal: the block layout at width 43, the file it goes to,
// appending, nothing written while the journal is off, and every block whole
// when several processes write one file at once or one is killed writing.
#include "text_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform.h"
#include "spawn.h"
#include "test_folder.h"
#include "text_journal_blocks.h"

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

// What a text-journal file holds, against the blocks that writers 0 to
// writers - 1 wrote (blocks 0 to each - 1 of each, text_journal_blocks.h).
struct BlocksFound {
  int whole = 0;     // blocks found byte for byte, each once
  int missing = 0;   // blocks written but not found whole
  int repeated = 0;  // blocks found more than once
  int torn = 0;      // pieces of the file that are no block
  bool inOrder = true;  // each writer's blocks follow one another in its order
  std::string tornEnds;  // file offsets where torn pieces end
  std::vector<std::pair<int, int>> order;  // (writer, index) of each whole block, in file order

  std::string Summary() const {
    return std::to_string(whole) + " whole, " + std::to_string(missing) + " missing, " +
           std::to_string(repeated) + " repeated, " + std::to_string(torn) +
           " torn pieces (ending at offsets" + tornEnds + ")";
  }
};

// Each piece of the file must be one block and its line break.
BlocksFound FindBlocks(const std::string& bytes, int writers, int each) {
  std::map<std::string, std::pair<int, int>> written;
  for (int w = 0; w < writers; ++w) {
    for (int i = 0; i < each; ++i) {
      const std::u16string block =
          BuildTextJournalBlock(testing::BlockOfWriter(w, i), testing::BlocksDay(), testing::BlocksFormat());
      written[platform::ToAnsi(block + u"\r\n")] = {w, i};
    }
  }
  const std::vector<std::size_t> starts = testing::BlockStarts(bytes);
  BlocksFound found;
  std::map<std::pair<int, int>, int> seen;
  std::vector<int> last(writers, -1);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const auto block = written.find(bytes.substr(starts[k], starts[k + 1] - starts[k]));
    if (block == written.end()) {
      ++found.torn;
      found.tornEnds += " " + std::to_string(starts[k + 1]);
      continue;
    }
    const auto [w, i] = block->second;
    if (++seen[block->second] > 1) continue;
    if (i < last[w]) found.inOrder = false;
    last[w] = i;
    found.order.push_back(block->second);
  }
  for (const auto& [key, count] : seen) found.repeated += count > 1 ? 1 : 0;
  found.whole = static_cast<int>(seen.size());
  found.missing = writers * each - found.whole;
  return found;
}

std::string ReadBlocksFile(const TestFolder& folder) {
  return ReadBytes(fs::path(TextJournalFileName(folder.wide(), testing::BlocksDay())));
}

// Several cashiers' processes write every kind of block into one file at
// once: each block is there once, whole, in its writer's order, whatever the
// system's own append does when processes race.
TEST(TextJournalFile, EveryBlockOfSeveralProcessesWritingAtOnceIsWholeAndThere) {
  constexpr int kWriters = 4;
  // Enough blocks that the writers overlap: a native block takes a few
  // microseconds, one under Wine (and qemu) a hundred times more.
#if defined(_WIN32)
  constexpr int kEach = 150;
#else
  constexpr int kEach = 3000;
#endif
  TestFolder folder;
  // The writers start their blocks together, once every one is running.
  const std::u16string go = (folder.path() / "go").u16string();
  std::vector<std::unique_ptr<testing::StartedProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<testing::StartedProcess>(std::vector<std::u16string>{
        testing::JournalWriterProgram(), folder.wide(), u"blocks", host::FromUtf8(std::to_string(w)),
        host::FromUtf8(std::to_string(kEach)), go}));
  }
  std::ofstream(fs::path(go)) << "go\n";
  for (auto& writer : writers) EXPECT_EQ(writer->Wait(), 0);
  const BlocksFound found = FindBlocks(ReadBlocksFile(folder), kWriters, kEach);
  EXPECT_EQ(found.whole, kWriters * kEach) << found.Summary();
  EXPECT_EQ(found.missing, 0) << found.Summary();
  EXPECT_EQ(found.torn, 0) << found.Summary();
  EXPECT_EQ(found.repeated, 0) << found.Summary();
  EXPECT_TRUE(found.inOrder);
  // The writers did run at the same time: their blocks are interleaved.
  int changes = 0;
  for (std::size_t k = 1; k < found.order.size(); ++k) changes += found.order[k].first != found.order[k - 1].first;
  EXPECT_GT(changes, kWriters - 1) << "the writers never overlapped; nothing was tested";
}

// A writer killed while it writes leaves no lock behind and at most its last
// block torn: the next block is written at once, whole, on a line of its own.
TEST(TextJournalFile, AWriterKilledWhileWritingHoldsNothingUp) {
  TestFolder folder;
  const fs::path file(TextJournalFileName(folder.wide(), testing::BlocksDay()));
  {
    testing::StartedProcess writer({testing::JournalWriterProgram(), folder.wide(), u"blocks", u"0", u"1000000"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto size = [&] {
      std::error_code error;
      const auto bytes = fs::file_size(file, error);
      return error ? 0 : bytes;
    };
    while (size() < 16384 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writer.Kill();
  }
  WriteTextJournal(folder.wide(), true, testing::BlockOfWriter(1, 0), testing::BlocksDay(), testing::BlocksFormat());
  // The killed writer's blocks up to its last one, then this one.
  const BlocksFound found = FindBlocks(ReadBlocksFile(folder), 2, 5000);
  ASSERT_GT(found.order.size(), 10u) << found.Summary();
  EXPECT_EQ(found.order.back(), std::make_pair(1, 0)) << found.Summary();
  for (std::size_t k = 0; k + 1 < found.order.size(); ++k)
    ASSERT_EQ(found.order[k], std::make_pair(0, static_cast<int>(k))) << found.Summary();
  EXPECT_LE(found.torn, 1) << found.Summary();
}

// A file whose last line a killed writer left unended: the next block starts
// on a line of its own, and a whole file gets no extra break.
TEST(TextJournalFile, ABlockAfterAnUnendedLineStartsOnALineOfItsOwn) {
  const std::string block = platform::ToAnsi(BuildTextJournalBlock(ApprovedPaymentNumber7(), May17(), Russian()) + u"\r\n");
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty file", "", block},
      {"whole block", block, block + block},
      {"torn in a line", block.substr(0, 100), block.substr(0, 100) + "\r\n" + block},
      {"torn between CR and LF", block.substr(0, block.size() - 1), block.substr(0, block.size() - 1) + "\r\n" + block},
      {"one byte", "-", "-\r\n" + block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const fs::path file = folder.path() / "OperationsJournal" / "Journal_2024.05.17.txt";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.before;
    WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), May17(), Russian());
    EXPECT_EQ(ReadBytes(file), c.after);
  }
}

// Another program holds today's file locked (the whole file, or only the
// byte every appender locks): a block, and a wait for the file, each wait
// for it once and fail when the wait is up, at the same time, with the
// file's name and the wait in the text; nothing is written. Once the program
// lets go, the block goes down without waiting. A caller may ask for a
// shorter wait, or for none.
TEST(TextJournalFile, AFileAnotherProgramKeepsLockedFailsTheBlockWhenTheWaitIsUp) {
  const char16_t* const locks[] = {
    u"whole",
#if defined(_WIN32)
    u"append",  // a POSIX file has one lock, the whole file's
#endif
  };
  using Clock = std::chrono::steady_clock;
  const auto wait = std::chrono::milliseconds(platform::kAppendLockWaitMs);
  for (const char16_t* lock : locks) {
    SCOPED_TRACE(host::ToUtf8(lock));
    TestFolder folder;
    const fs::path file(TextJournalFileName(folder.wide(), LocalNow()));
    testing::TextJournalHolder holder(folder.wide(), lock, (folder.path() / "holder").u16string());
    ASSERT_TRUE(holder.holding());
    // The text of a failure, and how long it took to come.
    struct Failure {
      std::string text;
      Clock::duration took{};
    };
    auto failureOf = [](const std::function<void()>& call) {
      Failure failure;
      const Clock::time_point start = Clock::now();
      try {
        call();
        failure.text = "no failure";
      } catch (const platform::AppendLockTimeout& e) {
        failure.text = e.what();
      }
      failure.took = Clock::now() - start;
      return failure;
    };
    Failure awaited;
    std::thread waiter([&] { awaited = failureOf([&] { AwaitTextJournal(folder.wide()); }); });
    const Failure appended =
        failureOf([&] { WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), LocalNow(), Russian()); });
    waiter.join();
    for (const Failure& failure : {appended, awaited}) {
      EXPECT_EQ(failure.text.rfind("Cannot lock " + file.u8string() +
                                       ": locked by another program for longer than 5 seconds: ",
                                   0),
                0u)
          << failure.text;
#if defined(_WIN32)
      EXPECT_EQ(failure.text.substr(failure.text.size() - 5), " (33)") << failure.text;  // ERROR_LOCK_VIOLATION
#endif
      EXPECT_GE(failure.took, wait);
      // Generous: under qemu a busy machine may be several times slower.
      EXPECT_LT(failure.took, wait + std::chrono::seconds(4));
    }
    // A shorter wait, or none (the lock tried once), is as long as asked.
    for (const int waitMs : {0, 300}) {
      SCOPED_TRACE(waitMs);
      for (const Failure& failure :
           {failureOf([&] { AwaitTextJournal(folder.wide(), waitMs); }),
            failureOf([&] {
              WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), LocalNow(), Russian(), waitMs);
            })}) {
        EXPECT_EQ(failure.text.rfind("Cannot lock " + file.u8string() + ": ", 0), 0u) << failure.text;
        EXPECT_GE(failure.took, std::chrono::milliseconds(waitMs));
        EXPECT_LT(failure.took, std::chrono::milliseconds(waitMs) + std::chrono::seconds(2));
      }
    }
    EXPECT_EQ(ReadBytes(file), "");
    EXPECT_EQ(holder.Release(), 0);
    const Clock::time_point start = Clock::now();
    WriteTextJournal(folder.wide(), true, ApprovedPaymentNumber7(), LocalNow(), Russian());
    EXPECT_LT(Clock::now() - start, wait);
    EXPECT_NE(ReadBytes(file), "");
  }
}

}  // namespace
}  // namespace emulator
