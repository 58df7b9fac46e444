// The operation journal on real database files: numbering, deletion, the
// report, sharing one file between objects and between processes, bound
// values, and that only masked card numbers are ever stored.
#include "oper_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "paths.h"
#include "platform.h"
#include "spawn.h"
#include "sqlite_db.h"
#include "test_folder.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

// Each test gets its own TestFolder; a journal built from folder.wide() keeps its database at
// <folder>/OperJournal/journal.db3, which DatabaseFile rebuilds so that tests can open the same
// file with their own SQLite connection and check what is really on disk.
class OperJournalTest : public ::testing::Test {
 protected:
  std::u16string DatabaseFile() const {
    return (folder.path() / "OperJournal" / "journal.db3").u16string();
  }
  // Every CARD value stored in the file, read with a connection of our own.
  std::vector<std::string> StoredCards() const {
    // A separate connection, not the journal object, so the check sees the stored CARD texts
    // themselves and not what the journal returns for them.
    sqlite::Database db(host::ToUtf8(DatabaseFile()));
    sqlite::Statement query = db.Prepare("Select CARD from journal order by ID");
    std::vector<std::string> cards;
    while (query.Step()) cards.push_back(query.Text(0));
    return cards;
  }
  // AddOperation must return 0; the number it writes back is returned. id starts at -1, so a call
  // that never writes it shows up as -1. The defaults store a 15000 payment with an unmasked
  // 16-digit card.
  std::int32_t Add(TOperJournal& journal, std::int32_t amount = 15000,
                   std::int32_t type = kOperPayment, const std::u16string& card = u"4111111111111111") {
    std::int32_t id = -1;
    EXPECT_EQ(journal.AddOperation(amount, type, card, id), 0);
    return id;
  }

  TestFolder folder;
};

TEST_F(OperJournalTest, CreatesTheFileWithTheExactTableDefinition) {
  TOperJournal journal(folder.wide());
  EXPECT_TRUE(fs::exists(fs::path(DatabaseFile())));
  EXPECT_EQ(journal.DatabasePath(), DatabaseFile());
  EXPECT_EQ(journal.TableFolder(), (folder.path() / "OperJournal").u16string() + platform::kPathDelimiter);
  sqlite::Database db(host::ToUtf8(DatabaseFile()));
  sqlite::Statement query = db.Prepare("Select sql from sqlite_master where name='journal'");
  ASSERT_TRUE(query.Step());
  std::string expected = kJournalCreateSql;
  // SQLite keeps the definition from "CREATE TABLE" on, without "if not exists" and ";".
  EXPECT_EQ(query.Text(0),
            "CREATE TABLE journal(ID integer PRIMARY KEY ASC,AMOUNT integer,OPER integer,"
            "CARD VARCHAR(37),EDATE VARCHAR(14))");
  // The constant is pinned as well, so a change to kJournalCreateSql fails here even if SQLite
  // would store the same definition.
  EXPECT_EQ(expected,
            "CREATE TABLE if not exists journal(ID integer PRIMARY KEY ASC,AMOUNT integer,"
            "OPER integer,CARD VARCHAR(37),EDATE VARCHAR(14));");
}

// Numbers come from the largest stored ID: an empty journal reports 0, the first row gets 1, and
// after Clear empties the table the count starts again at 1.
TEST_F(OperJournalTest, NumbersFromOneAndRestartsAfterClear) {
  TOperJournal journal(folder.wide());
  EXPECT_EQ(journal.MaxID(), 0);
  EXPECT_EQ(Add(journal), 1);
  EXPECT_EQ(Add(journal), 2);
  EXPECT_EQ(Add(journal), 3);
  EXPECT_EQ(journal.MaxID(), 3);
  EXPECT_EQ(journal.Clear(), 0);
  EXPECT_EQ(journal.MaxID(), 0);
  EXPECT_EQ(Add(journal), 1);
}

// After row 3 goes, the largest left is 2, so the next Add gets 3 again.
TEST_F(OperJournalTest, DeleteLastOperationFreesItsNumber) {
  TOperJournal journal(folder.wide());
  for (int i = 0; i < 3; ++i) Add(journal);
  EXPECT_EQ(journal.DeleteLastOperation(), 0);
  EXPECT_EQ(journal.OperationExists(3), kJournalNotFound);
  EXPECT_EQ(journal.OperationExists(2), 0);
  EXPECT_EQ(Add(journal), 3);
  // On an empty journal it succeeds and changes nothing.
  EXPECT_EQ(journal.Clear(), 0);
  EXPECT_EQ(journal.DeleteLastOperation(), 0);
  EXPECT_EQ(journal.MaxID(), 0);
}

TEST_F(OperJournalTest, ExistsAndDeleteByNumber) {
  TOperJournal journal(folder.wide());
  for (int i = 0; i < 3; ++i) Add(journal);
  EXPECT_EQ(journal.OperationExists(2), 0);
  EXPECT_EQ(journal.OperationExists(4), kJournalNotFound);
  EXPECT_EQ(journal.OperationExists(-1), kJournalNotFound);
  EXPECT_EQ(journal.DeleteOperation(2), 0);
  EXPECT_EQ(journal.OperationExists(2), kJournalNotFound);
  EXPECT_EQ(journal.DeleteOperation(2), 0);   // no row: still 0
  EXPECT_EQ(journal.DeleteOperation(77), 0);
  // A gap below the largest number is not reused: the next is largest + 1.
  EXPECT_EQ(Add(journal), 4);
}

TEST_F(OperJournalTest, ReportReadsEveryRowInOrder) {
  TOperJournal journal(folder.wide());
  // BeginReport returns false when there is no row to read, and true only when there is one.
  EXPECT_FALSE(journal.BeginReport());  // empty journal
  // The stored date is checked only by its year against the clock read before the rows are added.
  const DateTimeParts before = LocalNow();
  Add(journal, 10000, kOperPayment, u"4111111111111111");
  // A track-2 text is masked to the last four digits of the number before '=': 5500000000000004
  // gives ************0004.
  Add(journal, 3000, kOperRefund, u"5500000000000004=25121010000000000000");
  Add(journal, 2000, kOperPreAuthorization, u"");
  ASSERT_TRUE(journal.BeginReport());
  struct Row {
    std::int32_t id, amount, type;
    std::u16string card;
  };
  const Row expected[] = {
      {1, 10000, kOperPayment, u"************1111"},
      {2, 3000, kOperRefund, u"************0004"},
      {3, 2000, kOperPreAuthorization, u""},
  };
  for (const Row& row : expected) {
    SCOPED_TRACE(row.id);
    std::int32_t id = 0, amount = 0, type = -1;
    std::u16string card;
    DateTimeParts date;
    ASSERT_TRUE(journal.GetRecord(id, amount, type, card, date));
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(amount, row.amount);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(card, row.card);
    EXPECT_EQ(date.year, before.year);
    // EDATE keeps only YYYYMMDDhhmmss, so the millisecond read back is always 0.
    EXPECT_EQ(date.millisecond, 0);
  }
  std::int32_t id = 0, amount = 0, type = 0;
  std::u16string card;
  DateTimeParts date;
  EXPECT_FALSE(journal.GetRecord(id, amount, type, card, date));
  journal.EndReport();
  // After EndReport, reading stays false rather than starting the report again.
  EXPECT_FALSE(journal.GetRecord(id, amount, type, card, date));
}

// EDATE is overwritten directly; BeginReport still succeeds, and the bad text only fails when
// GetRecord parses that row.
TEST_F(OperJournalTest, ReportFailsOnAStoredDateThatIsNotOne) {
  TOperJournal journal(folder.wide());
  Add(journal);
  {
    sqlite::Database db(host::ToUtf8(DatabaseFile()));
    db.Prepare("Update journal set EDATE=?1").Bind(1, std::string("2024-05-17")).Step();
  }
  ASSERT_TRUE(journal.BeginReport());
  std::int32_t id = 0, amount = 0, type = 0;
  std::u16string card;
  DateTimeParts date;
  EXPECT_THROW(journal.GetRecord(id, amount, type, card, date), JournalError);
  journal.EndReport();
}

// Both objects open the same file, and each number comes from the file, so adds made through
// alternating objects still go 1, 2, 3.
TEST_F(OperJournalTest, TwoObjectsShareOneFileAndItsNumbering) {
  TOperJournal first(folder.wide());
  TOperJournal second(folder.wide());
  EXPECT_EQ(Add(first), 1);
  EXPECT_EQ(Add(second), 2);
  EXPECT_EQ(Add(first), 3);
  EXPECT_EQ(first.MaxID(), 3);
  EXPECT_EQ(second.OperationExists(3), 0);
  EXPECT_EQ(second.DeleteLastOperation(), 0);
  EXPECT_EQ(first.OperationExists(3), kJournalNotFound);
  // A report open in one object does not stop the other from storing.
  ASSERT_TRUE(first.BeginReport());
  // Row 3 was deleted through the second object, so its next add gets 3 again even while the first
  // object holds a report open.
  EXPECT_EQ(Add(second), 3);
  first.EndReport();
}

TEST_F(OperJournalTest, SeveralProcessesAddAtOnceWithoutSharingANumber) {
  { TOperJournal create(folder.wide()); }
  // The create block above leaves the file and table in place before the writer processes start,
  // so they only insert. Each command below runs journal_writer in its payment mode with no first
  // amount (amounts from 100), writing every number it got to its own ids file.
  const std::u16string writer = testing::JournalWriterProgram();
  constexpr int kProcesses = 3;
  constexpr int kEach = 40;
  std::vector<std::vector<std::u16string>> commands;
  for (int p = 0; p < kProcesses; ++p) {
    commands.push_back({writer, folder.wide(), host::FromUtf8(std::to_string(kEach)),
                        (folder.path() / ("ids" + std::to_string(p) + ".txt")).u16string()});
  }
  // RunTogether gives one exit code per command; journal_writer returns 0 only when all its
  // payments were stored and their numbers written.
  const std::vector<int> codes = testing::RunTogether(commands);
  for (int code : codes) EXPECT_EQ(code, 0);

  std::set<int> all;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(folder.path() / ("ids" + std::to_string(p) + ".txt"));
    int id = 0, count = 0;
    while (in >> id) {
      // insert().second is false when the number is already in the set, i.e. two processes were
      // given the same number.
      EXPECT_TRUE(all.insert(id).second) << "number " << id << " given twice";
      ++count;
    }
    EXPECT_EQ(count, kEach);
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kEach));
  EXPECT_EQ(*all.begin(), 1);
  // 120 distinct numbers from 1 to 120 means the numbering has no gaps and no repeats.
  EXPECT_EQ(*all.rbegin(), kProcesses * kEach);
  TOperJournal journal(folder.wide());
  EXPECT_EQ(journal.MaxID(), kProcesses * kEach);
}

// The amounts of the rows a settlement report reads.
std::vector<std::int32_t> ReportedAmounts(TOperJournal& journal) {
  // The caller must have begun a report and must end it; when GetRecord throws, the exception
  // leaves this function and the amounts read so far are lost.
  std::vector<std::int32_t> amounts;
  std::int32_t id = 0, amount = 0, type = 0;
  std::u16string card;
  DateTimeParts date;
  while (journal.GetRecord(id, amount, type, card, date)) amounts.push_back(amount);
  return amounts;
}

// Only a report begun with true is a settlement: ClearReported deletes its rows, while a plain
// report or no report leaves them all.
TEST_F(OperJournalTest, ASettlementDeletesTheRowsOfItsReportAndNothingElse) {
  TOperJournal journal(folder.wide());
  Add(journal, 100);
  Add(journal, 200);

  // A report that is ended without its deletion leaves every row.
  ASSERT_TRUE(journal.BeginReport(true));
  EXPECT_EQ(ReportedAmounts(journal), (std::vector<std::int32_t>{100, 200}));
  journal.EndReport();
  EXPECT_EQ(journal.MaxID(), 2);

  // ClearReported outside a settlement's report changes nothing.
  EXPECT_EQ(journal.ClearReported(), 0);
  ASSERT_TRUE(journal.BeginReport());
  EXPECT_EQ(journal.ClearReported(), 0);
  journal.EndReport();
  EXPECT_EQ(journal.MaxID(), 2);

  ASSERT_TRUE(journal.BeginReport(true));
  EXPECT_EQ(ReportedAmounts(journal).size(), 2u);
  EXPECT_EQ(journal.ClearReported(), 0);
  journal.EndReport();
  // After the settlement's deletion the journal is empty, so MaxID is 0.
  EXPECT_EQ(journal.MaxID(), 0);
  EXPECT_EQ(Add(journal, 300), 1);  // numbering starts again at 1

  // An empty journal: no report, nothing held.
  journal.DeleteLastOperation();
  EXPECT_FALSE(journal.BeginReport(true));
  // A second object stores at once, which shows that the failed BeginReport(true) left no
  // transaction open on the file.
  TOperJournal other(folder.wide());
  EXPECT_EQ(Add(other), 1);
}

// Row 2's date is made unparsable, so reading the settlement's report throws on it and
// ClearReported is never called; both rows must remain.
TEST_F(OperJournalTest, ASettlementWhoseReportFailsLeavesTheJournalWhole) {
  TOperJournal journal(folder.wide());
  Add(journal, 100);
  Add(journal, 200);
  {
    sqlite::Database db(host::ToUtf8(DatabaseFile()));
    db.Prepare("Update journal set EDATE=?1 where ID=2").Bind(1, std::string("not a date")).Step();
  }
  ASSERT_TRUE(journal.BeginReport(true));
  EXPECT_THROW(ReportedAmounts(journal), JournalError);
  journal.EndReport();
  EXPECT_EQ(journal.MaxID(), 2);
  EXPECT_EQ(journal.OperationExists(1), 0);
  // The transaction is over: another object stores at once.
  TOperJournal other(folder.wide());
  // Rows 1 and 2 are still there, so the new row gets 3.
  EXPECT_EQ(Add(other), 3);
}

// What must go with a change (the text journal's block) runs before the
// change commits; when it fails, the change is taken back.
TEST_F(OperJournalTest, AChangeCommitsOnlyAfterWhatGoesWithItRan) {
  // AddOperation's last argument is run with the number the row will get before the change
  // commits; if it throws, the row is rolled back and id is left as it was.
  TOperJournal journal(folder.wide());
  Add(journal, 100);
  std::int32_t seen = -1, id = -1;
  EXPECT_THROW(journal.AddOperation(200, kOperPayment, u"", id, [&](std::int32_t number) {
    seen = number;
    throw std::runtime_error("text journal");
  }), std::runtime_error);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(journal.MaxID(), 1);
  // The rolled-back number 2 is given again, now committed.
  EXPECT_EQ(journal.AddOperation(300, kOperPayment, u"", id, [&](std::int32_t number) { seen = number; }), 0);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(id, 2);
  // Rows 1, 2 and 3 (amounts 100, 300 and 400) are now stored.
  Add(journal, 400);

  // A settlement's deletion: taken back on failure; else rows up to the
  // number given go, the later ones stay.
  ASSERT_TRUE(journal.BeginReport(true));
  EXPECT_EQ(ReportedAmounts(journal).size(), 3u);
  // A failing callback undoes the whole deletion, so all three rows stay.
  EXPECT_THROW(journal.ClearReported(INT32_MAX, [](std::int32_t) { throw std::runtime_error("text journal"); }),
               std::runtime_error);
  journal.EndReport();
  EXPECT_EQ(journal.MaxID(), 3);
  ASSERT_TRUE(journal.BeginReport(true));
  EXPECT_EQ(ReportedAmounts(journal).size(), 3u);
  // ClearReported(2, ...) deletes the reported rows with ID up to 2 and passes 2 to the callback;
  // row 3 stays.
  EXPECT_EQ(journal.ClearReported(2, [&](std::int32_t through) { seen = through; }), 0);
  journal.EndReport();
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(journal.OperationExists(1), kJournalNotFound);
  EXPECT_EQ(journal.OperationExists(2), kJournalNotFound);
  EXPECT_EQ(journal.OperationExists(3), 0);

  // A cancellation's and an emergency reversal's deletion: taken back on
  // failure, so that a retry deletes the same row and no other.
  Add(journal, 500);
  Add(journal, 600);
  auto failing = [&](std::int32_t number) {
    seen = number;
    throw std::runtime_error("text journal");
  };
  EXPECT_THROW(journal.DeleteOperation(3, failing), std::runtime_error);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(journal.OperationExists(3), 0);
  // Twice in a row, to show that each retry after a rollback aims at row 5 again rather than at a
  // row below it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(journal.DeleteLastOperation(failing), std::runtime_error);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(journal.MaxID(), 5);
  }
  // Row 5 goes, so MaxID falls to 4.
  EXPECT_EQ(journal.DeleteLastOperation([&](std::int32_t number) { seen = number; }), 0);
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(journal.MaxID(), 4);
  EXPECT_EQ(journal.DeleteOperation(3, [&](std::int32_t number) { seen = number; }), 0);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(journal.OperationExists(3), kJournalNotFound);
  EXPECT_EQ(journal.OperationExists(4), 0);
  journal.Clear();
  // On an empty journal the callback still runs, with 0 as the number.
  EXPECT_EQ(journal.DeleteLastOperation([&](std::int32_t number) { seen = number; }), 0);
  EXPECT_EQ(seen, 0);  // an empty journal: nothing deleted
}

// Processes pay while another one settles again and again: every payment
// answered to its cashier is reported by exactly one settlement or is still
// in the journal for the next one.
TEST_F(OperJournalTest, NoPaymentIsLostToASettlementOfAnotherProcess) {
  { TOperJournal create(folder.wide()); }
  // Payer p pays 1000*(p+1)+i kopecks, so the ranges 1000..1079, 2000..2079 and 3000..3079 never
  // overlap and each amount names exactly one payment.
  constexpr int kPayers = 3;
  constexpr int kEach = 80;
  const fs::path settled = folder.path() / "settled.txt";
  std::vector<std::vector<std::u16string>> commands;
  for (int p = 0; p < kPayers; ++p) {
    const fs::path paid = folder.path() / ("paid" + std::to_string(p) + ".txt");
    commands.push_back({testing::JournalWriterProgram(), folder.wide(), host::FromUtf8(std::to_string(kEach)), paid.u16string(),
                        host::FromUtf8(std::to_string(1000 * (p + 1)))});
  }
  // The settlements go on until the last payer is done.
  const fs::path lastPaid = folder.path() / ("paid" + std::to_string(kPayers - 1) + ".txt");
  // The settler stops once the last payer's .done file exists; journal_writer creates it after
  // writing all its numbers. Rows stored after the last settlement are read from the journal
  // further down.
  commands.push_back({testing::JournalWriterProgram(), folder.wide(), u"settle", settled.u16string(), lastPaid.u16string() + u".done"});
  const std::vector<int> codes = testing::RunTogether(commands);
  for (int code : codes) EXPECT_EQ(code, 0);

  std::multiset<std::int32_t> seen;
  std::ifstream settledIn(settled);
  std::int32_t amount = 0;
  while (settledIn >> amount) seen.insert(amount);
  // Counted before the leftovers are added, to check below that the settler reported at least one
  // row.
  const std::size_t reportedBySettlements = seen.size();
  TOperJournal journal(folder.wide());
  // A plain report reads the rows no settlement took without deleting them.
  if (journal.BeginReport()) {
    for (std::int32_t left : ReportedAmounts(journal)) seen.insert(left);
    journal.EndReport();
  }
  for (int p = 0; p < kPayers; ++p) {
    std::ifstream paidIn(folder.path() / ("paid" + std::to_string(p) + ".txt"));
    int id = 0, answered = 0;
    while (paidIn >> id) ++answered;
    EXPECT_EQ(answered, kEach);
    // A count of exactly 1 catches both a lost payment (0) and one reported twice (2).
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(seen.count(1000 * (p + 1) + i), 1u) << "payment of " << 1000 * (p + 1) + i << " kopecks";
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kPayers * kEach));
  EXPECT_GT(reportedBySettlements, 0u);
}

// Every form of the same card, bare, in track 2 with or without sentinels, in track 1, or already
// masked, must be stored as ************1111.
TEST_F(OperJournalTest, StoresOnlyMaskedCardNumbers) {
  TOperJournal journal(folder.wide());
  const std::u16string cards[] = {
      u"4111111111111111",
      u"4111111111111111=25121010000012345678",            // track 2
      u";4111111111111111=25121010000012345678?",          // track 2 with sentinels
      u"%B4111111111111111^IVANOV/IVAN^2512101000000000?",  // track 1
      u"************1111",                                 // already masked
  };
  for (const std::u16string& card : cards) Add(journal, 100, kOperPayment, card);
  for (const std::string& stored : StoredCards()) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(stored, "************1111");
  }
  // Nothing of the number or the track is anywhere in the file.
  std::ifstream file(fs::path(DatabaseFile()), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The raw bytes of the file are searched, not its rows, so the full number, the track digits
  // after it or the holder's name anywhere in the file fails the test.
  EXPECT_EQ(bytes.find("41111111"), std::string::npos);
  EXPECT_EQ(bytes.find("2512101"), std::string::npos);
  EXPECT_EQ(bytes.find("IVANOV"), std::string::npos);
}

// At most four digits give an empty text; from five on, every digit but the last four becomes '*'
// (12345 gives *2345). Blanks are dropped, digits after '=' are ignored, and a text with no digits
// gives an empty result.
TEST(MaskedJournalCard, Table) {
  struct Case {
    std::u16string card;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"", u""},
      {u"1234", u""},
      {u"12345", u"*2345"},
      {u"4111111111111111", u"************1111"},
      {u"4111 1111 1111 1111", u"************1111"},
      {u"4111111111111111=2512", u"************1111"},
      {u"************1111", u"************1111"},
      {u"\"; DROP TABLE journal; --", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::ToUtf8(c.card));
    EXPECT_EQ(MaskedJournalCard(c.card), c.expected);
  }
}

// The first text's digits make the card 4111111111111111, so it is masked; the second has no
// digits and is stored empty. MaxID 3 shows all three rows went in and the DELETE text removed
// nothing.
TEST_F(OperJournalTest, CardTextsWithQuotesAndSqlCannotChangeTheStatement) {
  TOperJournal journal(folder.wide());
  const std::u16string hostile[] = {
      u"4111\"1111'1111\"1111",
      u"\"); DELETE FROM journal; --",
      u"'||(select 1)||'",
  };
  for (const std::u16string& card : hostile) Add(journal, 100, kOperPayment, card);
  EXPECT_EQ(journal.MaxID(), 3);
  const std::vector<std::string> stored = StoredCards();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], "************1111");
  EXPECT_EQ(stored[1], "");
}

// The row is inserted directly, past the masking, so the text reaches the file exactly as given;
// the Cyrillic word also checks that UTF-8 survives.
TEST_F(OperJournalTest, BoundTextsAreStoredIntact) {
  // The statement layer the journal uses: a text with both quote kinds, a
  // semicolon and a comment marker goes in and comes back unchanged.
  TOperJournal create(folder.wide());
  const std::string text = "O'Brien \"4111\"; DROP TABLE journal; -- ЖУРНАЛ";
  {
    sqlite::Database db(host::ToUtf8(DatabaseFile()));
    // The columns are listed in another order than the table's, and each value is bound to its ?N
    // by position.
    db.Prepare("Insert into journal(OPER,EDATE,CARD,AMOUNT) values (?1,?2,?3,?4)")
        .Bind(1, 0)
        .Bind(2, std::string("20240517143005"))
        .Bind(3, text)
        .Bind(4, 15000)
        .Step();
  }
  EXPECT_EQ(StoredCards(), std::vector<std::string>{text});
  TOperJournal journal(folder.wide());
  ASSERT_TRUE(journal.BeginReport());
  std::int32_t id = 0, amount = 0, type = 0;
  std::u16string card;
  DateTimeParts date;
  ASSERT_TRUE(journal.GetRecord(id, amount, type, card, date));
  // GetRecord returns the stored text converted to UTF-16 and does not mask it again on reading.
  EXPECT_EQ(card, host::FromUtf8(text));
  EXPECT_EQ(amount, 15000);
  // The EDATE text 20240517143005 is read back as these parts.
  DateTimeParts expected{2024, 5, 17, 14, 30, 5};
  EXPECT_EQ(date, expected);
  journal.EndReport();
}

// Init makes the deleted folder and an empty database again, so numbering starts over at 1.
TEST_F(OperJournalTest, InitRecreatesAMissingFolder) {
  TOperJournal journal(folder.wide());
  Add(journal);
  fs::remove_all(folder.path() / "OperJournal");
  EXPECT_EQ(journal.Init(), 0);
  EXPECT_TRUE(fs::exists(fs::path(DatabaseFile())));
  EXPECT_EQ(Add(journal), 1);
}

// The database goes straight into the given folder, with no OperJournal subfolder, and TableFolder
// gains a trailing delimiter; the new file is empty, so the first add gets 1.
TEST_F(OperJournalTest, SetTableFolderMovesTheJournal) {
  TOperJournal journal(folder.wide());
  Add(journal);
  const fs::path other = folder.path() / "other";
  fs::create_directories(other);
  journal.SetTableFolder(other.u16string());
  EXPECT_EQ(journal.TableFolder(), other.u16string() + platform::kPathDelimiter);
  journal.Init();
  EXPECT_EQ(Add(journal), 1);
  EXPECT_TRUE(fs::exists(other / "journal.db3"));
}

// A regular file where the journal's folder should be made makes the constructor throw
// JournalError.
TEST_F(OperJournalTest, AFolderThatCannotBeMadeIsAnError) {
  const fs::path blocker = folder.path() / "file";
  std::ofstream(blocker) << "not a folder";
  EXPECT_THROW(TOperJournal journal(blocker.u16string()), JournalError);
}

// 4096 'x' bytes are not an SQLite database, so both storing and MaxID throw; once the file is
// removed, Init creates a new one and numbering restarts at 1.
TEST_F(OperJournalTest, ADatabaseThatIsNotOneIsAnErrorAndTheJournalRecovers) {
  TOperJournal journal(folder.wide());
  Add(journal);
  { std::ofstream(fs::path(DatabaseFile()), std::ios::binary | std::ios::trunc)
        << std::string(4096, 'x'); }
  std::int32_t id = 0;
  EXPECT_THROW(journal.AddOperation(1, 0, u"", id), JournalError);
  EXPECT_THROW(journal.MaxID(), JournalError);
  fs::remove(fs::path(DatabaseFile()));
  EXPECT_EQ(journal.Init(), 0);
  EXPECT_EQ(Add(journal), 1);
}

// Types 0 to 6 have their own names; 7 and -1 both give the unknown-operation name.
TEST(OperTypeName, Table) {
  const std::pair<std::int32_t, std::u16string> cases[] = {
      {0, u"ОПЛАТА"},        {1, u"ВОЗВРАТ ОПЛАТЫ"}, {2, u"ПРЕАВТОРИЗАЦИЯ"},
      {3, u"ПОДТВЕРЖДЕНИЕ"}, {4, u"ОТМЕНА"},         {5, u"ОТЧЕТ"},
      {6, u"СВЕРКА"},        {7, u"НЕИЗВЕСТНАЯ ОПЕРАЦИЯ"}, {-1, u"НЕИЗВЕСТНАЯ ОПЕРАЦИЯ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(OperTypeName(c.first), c.second);
  }
}

// FormatJournalEDate and ParseJournalDate convert between the parts and the 14-digit
// YYYYMMDDhhmmss text.
TEST(ParseJournalDate, ValidAndInvalidTexts) {
  DateTimeParts when{2024, 5, 17, 14, 30, 5};
  EXPECT_EQ(FormatJournalEDate(when), "20240517143005");
  EXPECT_EQ(ParseJournalDate("20240517143005"), when);
  EXPECT_EQ(ParseJournalDate("20240229000000").day, 29);  // leap day
  // Rejected: wrong lengths (0, 13, 15), a non-digit, month 13, 30 February, 29 February in 2023,
  // hour 24, minute 60, second 60, year 0000, and a text with punctuation.
  const char* invalid[] = {"", "2024051714300", "202405171430050", "2024051714300x",
                           "20241317143005", "20240230000000", "20230229000000",
                           "20240517243005", "20240517146005", "20240517143060",
                           "00000517143005", "2024-05-17 14:3"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseJournalDate(text), JournalError);
  }
}

}  // namespace
}  // namespace emulator
