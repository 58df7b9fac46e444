// The SQLite operation journal. Each operation opens the connection at its
// start and closes it at its end, also when a statement fails; the table
// definition leaves it open until the next operation, and a report keeps it
// open until EndReport.
#include "oper_journal.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform.h"
#include "resource_texts.h"
#include "sqlite_db.h"

namespace emulator {

namespace fs = std::filesystem;

const char kJournalCreateSql[] =
    "CREATE TABLE if not exists journal(ID integer PRIMARY KEY ASC,AMOUNT integer,OPER integer,"
    "CARD VARCHAR(37),EDATE VARCHAR(14));";

namespace {

std::u16string JournalFolderOf(const std::u16string& deviceFolder) {
  return platform::IncludeTrailingPathDelimiter(deviceFolder) + u"OperJournal" + platform::kPathDelimiter;
}

void CreateFolder(const std::u16string& folder) {
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  if (error && !fs::is_directory(fs::path(folder)))
    throw JournalError("Operation journal: cannot create the folder " + host::ToUtf8(folder) + ": " +
                       error.message());
}

bool FolderExists(const std::u16string& folder) {
  std::error_code error;
  return fs::is_directory(fs::path(folder), error);
}

std::int32_t ToInt32(std::int64_t value, const char* column) {
  if (value < INT32_MIN || value > INT32_MAX)
    throw JournalError(std::string("Operation journal: ") + column + " out of range");
  return static_cast<std::int32_t>(value);
}

bool IsCardSeparator(char16_t ch) { return ch == u'=' || ch == u'^'; }

}  // namespace

// ---- helpers ---------------------------------------------------------------

std::u16string OperTypeName(std::int32_t operType) {
  // Types 0 to 6 are the first seven operation names, in that order.
  constexpr std::int32_t kNamedTypes = kOpSettlement - kOpPayment + 1;
  if (operType >= 0 && operType < kNamedTypes)
    return OperationName(static_cast<OperationNameId>(kOpPayment + operType));
  return OperationName(kOpUnknown);
}

std::string FormatJournalEDate(const DateTimeParts& when) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", when.year % 10000,
                when.month % 100, when.day % 100, when.hour % 100, when.minute % 100,
                when.second % 100);
  return buffer;
}

DateTimeParts ParseJournalDate(const std::string& edate) {
  auto fail = [&]() -> JournalError {
    return JournalError("'" + edate + "' is not a valid date and time");
  };
  if (edate.size() != 14) throw fail();
  for (char ch : edate) {
    if (ch < '0' || ch > '9') throw fail();
  }
  auto number = [&](std::size_t at, std::size_t count) {
    return std::stoi(edate.substr(at, count));
  };
  DateTimeParts out;
  out.year = number(0, 4);
  out.month = number(4, 2);
  out.day = number(6, 2);
  out.hour = number(8, 2);
  out.minute = number(10, 2);
  out.second = number(12, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (out.year < 1 || out.month < 1 || out.month > 12) throw fail();
  const bool leap = (out.year % 4 == 0 && out.year % 100 != 0) || out.year % 400 == 0;
  const int days = kDays[out.month - 1] + (out.month == 2 && leap ? 1 : 0);
  if (out.day < 1 || out.day > days || out.hour > 23 || out.minute > 59 || out.second > 59)
    throw fail();
  return out;
}

std::u16string MaskedJournalCard(const std::u16string& card) {
  std::u16string kept;
  for (char16_t ch : card) {
    if (IsCardSeparator(ch)) break;
    if ((ch >= u'0' && ch <= u'9') || ch == u'*') kept.push_back(ch);
  }
  if (kept.size() <= 4) return std::u16string();
  return std::u16string(kept.size() - 4, u'*') + kept.substr(kept.size() - 4);
}

// ---- TOperJournal ------------------------------------------------------------

struct TOperJournal::Connection {
  explicit Connection(const std::string& path) : db(path) {}
  sqlite::Database db;
};

namespace {

// Runs its function when an operation ends, also by an exception.
template <typename F>
struct AtScopeEnd {
  F run;
  ~AtScopeEnd() { run(); }
};
template <typename F>
AtScopeEnd(F) -> AtScopeEnd<F>;

}  // namespace

TOperJournal::TOperJournal(const std::u16string& DeviceFolder) : FDeviceFolder(DeviceFolder) {
  FTableFolder = JournalFolderOf(FDeviceFolder);
  CreateFolder(FTableFolder);
  CreateTable();
}

TOperJournal::~TOperJournal() {
  FResultData.reset();
  Close();
}

std::int32_t TOperJournal::Init() {
  Close();
  FResultData.reset();
  if (!FolderExists(FTableFolder)) {
    FTableFolder = JournalFolderOf(FDeviceFolder);
    CreateFolder(FTableFolder);
  }
  CreateTable();
  return kJournalOk;
}

void TOperJournal::SetTableFolder(const std::u16string& folder) {
  Close();
  FTableFolder = platform::IncludeTrailingPathDelimiter(folder);
}

std::u16string TOperJournal::DatabasePath() const { return FTableFolder + u"journal.db3"; }

void TOperJournal::Open() {
  if (!FTable) FTable = std::make_unique<Connection>(host::ToUtf8(DatabasePath()));
}

void TOperJournal::Close() {
  if (FTable && FTransactionOpen) {
    try {
      FTable->db.Exec("ROLLBACK");
    } catch (const JournalError&) {
      // Closing the connection rolls the transaction back as well.
    }
  }
  FTransactionOpen = false;
  FTable.reset();
}

void TOperJournal::CreateTable() {
  Open();
  try {
    FTable->db.Exec(kJournalCreateSql);
  } catch (...) {
    Close();
    throw;
  }
}

std::int32_t TOperJournal::InWriteTransaction(const std::function<std::int32_t()>& change,
                                              const BeforeCommit& beforeCommit) {
  Open();
  // Closing rolls back whatever was not committed.
  AtScopeEnd closeAtEnd{[this] { Close(); }};
  // IMMEDIATE: the write lock is taken first, so what change reads is what
  // it changes, whatever another object or process does meanwhile.
  FTable->db.Exec("BEGIN IMMEDIATE");
  FTransactionOpen = true;
  const std::int32_t id = change();
  if (beforeCommit) beforeCommit(id);
  FTable->db.Exec("COMMIT");
  FTransactionOpen = false;
  return id;
}

std::int32_t TOperJournal::AddOperation(std::int32_t Amount, std::int32_t OperType,
                                        const std::u16string& Card, std::int32_t& ID,
                                        const BeforeCommit& beforeCommit) {
  ID = InWriteTransaction(
      [&] {
        sqlite::Statement insert = FTable->db.Prepare(
            "Insert into journal(OPER,EDATE,CARD,AMOUNT) values (?1,?2,?3,?4)");
        insert.Bind(1, OperType)
            .Bind(2, FormatJournalEDate(LocalNow()))
            .Bind(3, host::ToUtf8(MaskedJournalCard(Card)))
            .Bind(4, Amount);
        insert.Step();
        // The number this connection's insertion got: another object or
        // process inserting at the same moment cannot make it read theirs.
        return ToInt32(FTable->db.LastInsertRowId(), "ID");
      },
      beforeCommit);
  return kJournalOk;
}

std::int32_t TOperJournal::MaxID() {
  Open();
  try {
    sqlite::Statement query = FTable->db.Prepare("Select max(ID) as MaxID from journal");
    if (!query.Step()) return 0;
    const int column = query.ColumnIndex("MaxID");
    if (column < 0 || query.IsNull(column)) return 0;
    return ToInt32(query.Int(column), "ID");
  } catch (...) {
    Close();
    throw;
  }
}

std::int32_t TOperJournal::OperationExists(std::int32_t ID) {
  Open();
  AtScopeEnd closeAtEnd{[this] { Close(); }};
  sqlite::Statement query = FTable->db.Prepare("Select * from journal where id = ?1");
  query.Bind(1, ID);
  return query.Step() ? kJournalOk : kJournalNotFound;
}

std::int32_t TOperJournal::DeleteOperation(std::int32_t ID, const BeforeCommit& beforeCommit) {
  InWriteTransaction(
      [&] {
        sqlite::Statement remove = FTable->db.Prepare("Delete from journal where id=?1");
        remove.Bind(1, ID);
        remove.Step();
        return ID;
      },
      beforeCommit);
  return kJournalOk;
}

std::int32_t TOperJournal::DeleteLastOperation(const BeforeCommit& beforeCommit) {
  InWriteTransaction(
      [&] {
        // The write lock is held: the largest number read is the row
        // deleted, not one another process adds meanwhile.
        const std::int32_t last = MaxID();
        FTable->db.Prepare("Delete from journal where id=?1").Bind(1, last).Step();
        return last;
      },
      beforeCommit);
  return kJournalOk;
}

std::int32_t TOperJournal::Clear() {
  Open();
  AtScopeEnd closeAtEnd{[this] { Close(); }};
  FTable->db.Exec("Delete from journal");
  return kJournalOk;
}

bool TOperJournal::BeginReport(bool forSettlement) {
  FResultData.reset();
  FResultPosition = 0;
  Close();
  if (forSettlement) {
    Open();
    try {
      // IMMEDIATE: the write lock is taken before the rows are read, so no
      // row can be stored between the report and its deletion.
      FTable->db.Exec("BEGIN IMMEDIATE");
    } catch (...) {
      Close();
      throw;
    }
    FTransactionOpen = true;
  }
  if (MaxID() <= 0) {
    Close();
    return false;
  }
  try {
    // The rows are read at once, so that no lock on the file is held while
    // the caller lays out its report.
    auto rows = std::make_unique<std::vector<ReportRow>>();
    sqlite::Statement query = FTable->db.Prepare("Select * from journal order by id asc");
    const int id = query.ColumnIndex("ID");
    const int amount = query.ColumnIndex("AMOUNT");
    const int oper = query.ColumnIndex("OPER");
    const int card = query.ColumnIndex("CARD");
    const int edate = query.ColumnIndex("EDATE");
    if (id < 0 || amount < 0 || oper < 0 || card < 0 || edate < 0)
      throw JournalError("Operation journal: the table has unexpected columns");
    while (query.Step()) {
      rows->push_back(ReportRow{ToInt32(query.Int(id), "ID"), ToInt32(query.Int(amount), "AMOUNT"),
                                ToInt32(query.Int(oper), "OPER"), host::FromUtf8(query.Text(card)),
                                query.Text(edate)});
    }
    FResultData = std::move(rows);
  } catch (...) {
    Close();
    throw;
  }
  return true;
}

bool TOperJournal::GetRecord(std::int32_t& ID, std::int32_t& Amount, std::int32_t& OperType,
                             std::u16string& Card, DateTimeParts& OperDate) {
  if (!FResultData || FResultPosition >= FResultData->size()) return false;
  const ReportRow& row = (*FResultData)[FResultPosition];
  OperDate = ParseJournalDate(row.edate);
  ID = row.id;
  Amount = row.amount;
  OperType = row.operType;
  Card = row.card;
  ++FResultPosition;
  return true;
}

std::int32_t TOperJournal::ClearReported(std::int32_t ThroughID, const BeforeCommit& beforeCommit) {
  if (!FTable || !FTransactionOpen || !FResultData) return kJournalOk;
  try {
    // The write lock was taken before the rows were read: every row up to
    // ThroughID is one of the report's.
    FTable->db.Prepare("Delete from journal where id<=?1").Bind(1, ThroughID).Step();
    if (beforeCommit) beforeCommit(ThroughID);
    FTable->db.Exec("COMMIT");
    FTransactionOpen = false;
  } catch (...) {
    Close();
    throw;
  }
  return kJournalOk;
}

void TOperJournal::EndReport() {
  FResultData.reset();
  FResultPosition = 0;
  Close();
}

}  // namespace emulator
