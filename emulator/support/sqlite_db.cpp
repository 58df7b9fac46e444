// Owners of SQLite handles; every failure becomes a JournalError.
#include "sqlite_db.h"

#include "oper_journal.h"
#include "sqlite3.h"

namespace emulator::sqlite {

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  // A null handle gives no message to read, so it is reported as out of memory.
  throw JournalError("Operation journal: " + what + ": " +
                     (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

void DatabaseCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Database::Database(const std::string& utf8Path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(utf8Path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is owned before rc is checked. When Fail throws from the constructor, the already
  // constructed db_ member closes whatever open returned.
  db_.reset(raw);
  if (rc != SQLITE_OK) Fail(raw, "cannot open " + utf8Path);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // With extended codes on, the results the calls return carry SQLite's detailed codes rather than
  // only the primary ones.
  sqlite3_extended_result_codes(raw, 1);
}

void Database::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message sqlite3_exec allocates belongs to the caller. It is copied before sqlite3_free
    // releases it.
    const std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    throw JournalError("Operation journal: " + text);
  }
}

Statement Database::Prepare(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
    // On failure raw may be null, and finalizing a null statement does nothing.
    sqlite3_finalize(raw);
    Fail(db_.get(), "cannot prepare a statement");
  }
  // The Statement keeps a plain, non-owning copy of the connection pointer, so the Database must
  // outlive every Statement it prepares.
  return Statement(db_.get(), StatementHandle(raw));
}

std::int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_.get()); }

Statement& Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) Fail(db_, "cannot bind a value");
  return *this;
}

Statement& Statement::Bind(int index, const std::string& utf8) {
  if (sqlite3_bind_text(stmt_.get(), index, utf8.data(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(db_, "cannot bind a text");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Busy, constraint and every other code throw here. Fail never returns, so no value follows.
  Fail(db_, "statement failed");
}

int Statement::ColumnIndex(const char* name) const {
  const int count = sqlite3_column_count(stmt_.get());
  for (int i = 0; i < count; ++i) {
    // Names are compared without regard to case, and the first match wins.
    if (sqlite3_stricmp(sqlite3_column_name(stmt_.get(), i), name) == 0) return i;
  }
  return -1;
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_.get(), column);
  // A NULL column yields a null pointer. sqlite3_column_bytes is read after sqlite3_column_text so
  // that it gives the length of that UTF-8 text.
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

}  // namespace emulator::sqlite
