// Owners of SQLite handles and the few calls the journal makes. Every value
// reaches a statement through a bound parameter; no SQL text is ever built
// from data. Failures throw JournalError with SQLite's message.
// Internal to the support library (the journal and its tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace emulator::sqlite {

struct DatabaseCloser { void operator()(sqlite3* db) const; };
struct StatementFinalizer { void operator()(sqlite3_stmt* stmt) const; };
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// How long a statement waits for another connection (object or process)
// that holds the file's lock before it fails.
constexpr int kBusyTimeoutMs = 15000;

class Statement {
 public:
  Statement(sqlite3* db, StatementHandle stmt) : db_(db), stmt_(std::move(stmt)) {}
  // Parameters are numbered from 1, as in "?1".
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, const std::string& utf8);
  // True when a row is ready, false when the statement is done.
  bool Step();
  // Column of the current row: its index by name (-1 when none).
  int ColumnIndex(const char* name) const;
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  std::string Text(int column) const;  // UTF-8, empty for NULL

 private:
  sqlite3* db_;
  StatementHandle stmt_;
};

class Database {
 public:
  // Opens the file for reading and writing, creating it when missing.
  explicit Database(const std::string& utf8Path);
  // Runs statements that take no values (table definitions, fixed deletes).
  void Exec(const char* sql);
  Statement Prepare(const char* sql);
  // Row number given to the last insertion on this connection.
  std::int64_t LastInsertRowId() const;
  sqlite3* get() const { return db_.get(); }

 private:
  DatabaseHandle db_;
};

}  // namespace emulator::sqlite
