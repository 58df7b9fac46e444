// The operation journal: one SQLite database "journal.db3" in the folder
// "OperJournal" under the emulator's data folder, with one table whose row
// number is the operation's receipt number, RRN and authorisation code.
// Every emulator object and process on the machine shares the file and its
// numbering: a new row takes the largest number present plus one.
//
// Offers TOperJournal and the helpers OperTypeName, ParseJournalDate,
// FormatJournalEDate and MaskedJournalCard. SQLite is compiled into this
// library; every statement binds its values.
//
// Failures of the database or the file system are thrown as JournalError
// (std::runtime_error, UTF-8 message); the connection is closed on the way
// out. Result codes are the emulator's equipment error codes (0 success,
// 4007 "transaction not found").
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "slip_lines.h"

struct sqlite3;

namespace emulator {

class JournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Operation types stored in the OPER column.
enum JournalOperType : std::int32_t {
  kOperPayment = 0,
  kOperRefund = 1,
  kOperPreAuthorization = 2,
};

constexpr std::int32_t kJournalOk = 0;
constexpr std::int32_t kJournalNotFound = 4007;

// The exact table definition of the journal file; other programs may read it.
extern const char kJournalCreateSql[];

// "ОПЛАТА", "ВОЗВРАТ ОПЛАТЫ", "ПРЕАВТОРИЗАЦИЯ", "ПОДТВЕРЖДЕНИЕ", "ОТМЕНА",
// "ОТЧЕТ", "СВЕРКА" for 0 to 6; "НЕИЗВЕСТНАЯ ОПЕРАЦИЯ" for any other value.
std::u16string OperTypeName(std::int32_t operType);

// The 14 digits "yyyymmddhhnnss" of a moment (the EDATE column).
std::string FormatJournalEDate(const DateTimeParts& when);

// Reads an EDATE text back; milliseconds 0. Anything but 14 digits forming a
// valid date and time throws JournalError (a conversion error).
DateTimeParts ParseJournalDate(const std::string& edate);

// What the journal keeps of a card text: never the full number or track
// data. The part before the first "=" (track separator), keeping only
// digits and "*", is masked to asterisks but for its last four characters;
// four characters or fewer give the empty text. Masking twice changes
// nothing, so an already masked number is stored as it is.
std::u16string MaskedJournalCard(const std::u16string& card);

class TOperJournal {
 public:
  // Creates DeviceFolder\OperJournal\ with its parents when missing and the
  // table when missing. Throws JournalError when it cannot.
  explicit TOperJournal(const std::u16string& DeviceFolder);
  ~TOperJournal();
  TOperJournal(const TOperJournal&) = delete;
  TOperJournal& operator=(const TOperJournal&) = delete;

  // Applies the settings again: when the table folder no longer exists it
  // becomes DeviceFolder\OperJournal\ again and is created; then the table
  // is created when missing. Returns 0.
  std::int32_t Init();

  // Runs, with the changed row's number, after a change is made and before
  // it is committed: what must go with the change (the text journal's
  // block) goes with it or, by throwing, takes the change back.
  using BeforeCommit = std::function<void(std::int32_t ID)>;

  // Stores one operation dated now: Amount in whole kopecks, OperType one of
  // JournalOperType, Card as the host gave it (only MaskedJournalCard of it
  // is stored). ID receives the new row's number. The insertion commits
  // only after beforeCommit (when given) returned; a failure of either
  // leaves no row. Returns 0.
  std::int32_t AddOperation(std::int32_t Amount, std::int32_t OperType, const std::u16string& Card,
                            std::int32_t& ID, const BeforeCommit& beforeCommit = nullptr);

  // The largest number in the journal, 0 when it is empty.
  std::int32_t MaxID();

  // 0 when a row with this number exists, 4007 when none does.
  std::int32_t OperationExists(std::int32_t ID);

  // Deletes the row with this number; 0 whether or not there was one. The
  // deletion commits only after beforeCommit (when given, with ID) returned;
  // a failure of either deletes nothing.
  std::int32_t DeleteOperation(std::int32_t ID, const BeforeCommit& beforeCommit = nullptr);

  // Deletes the row with the largest number (emergency reversal); 0, also
  // when the journal is empty. The deletion commits only after beforeCommit
  // (when given, with the deleted number, 0 for an empty journal) returned;
  // a failure of either deletes nothing.
  std::int32_t DeleteLastOperation(const BeforeCommit& beforeCommit = nullptr);

  // Empties the journal, so that numbering starts again at 1. Returns 0.
  std::int32_t Clear();

  // Reads every row, in ascending number order, for GetRecord. False (and
  // the connection closed) when the journal is empty.
  //
  // With forSettlement, the rows are read inside one write transaction that
  // keeps every other connection (object or process) from changing the
  // journal until ClearReported or EndReport: the settlement then deletes
  // exactly the rows its report holds, and an operation stored by another
  // process waits and is numbered after the settlement.
  bool BeginReport(bool forSettlement = false);

  // Ends a settlement's report: deletes the rows it read up to number
  // ThroughID (every row by default), runs beforeCommit (when given, with
  // ThroughID) and commits; a failure of either deletes nothing. Once the
  // journal is empty, numbering starts again at 1. Returns 0. Without a
  // settlement's report open it changes nothing.
  std::int32_t ClearReported(std::int32_t ThroughID = INT32_MAX, const BeforeCommit& beforeCommit = nullptr);

  // The next row of the report; false at its end. OperDate throws
  // JournalError when the stored EDATE is not a valid date and time.
  bool GetRecord(std::int32_t& ID, std::int32_t& Amount, std::int32_t& OperType, std::u16string& Card,
                 DateTimeParts& OperDate);

  // Forgets the report's rows and closes the connection; a settlement's
  // rows that ClearReported did not delete stay in the journal.
  void EndReport();

  // Folder of the database file, with a final path delimiter.
  const std::u16string& TableFolder() const { return FTableFolder; }
  // Sets the folder of the database file (a final delimiter is added).
  void SetTableFolder(const std::u16string& folder);
  // FTableFolder + "journal.db3".
  std::u16string DatabasePath() const;

 private:
  struct ReportRow {
    std::int32_t id;
    std::int32_t amount;
    std::int32_t operType;
    std::u16string card;
    std::string edate;
  };
  struct Connection;

  void Open();
  void Close();
  void CreateTable();
  // Opens a write transaction, runs change (which answers a row number),
  // then beforeCommit with that number, and commits; any failure rolls the
  // change back and closes the connection. Returns change's number.
  std::int32_t InWriteTransaction(const std::function<std::int32_t()>& change, const BeforeCommit& beforeCommit);

  std::unique_ptr<Connection> FTable;            // the open connection, or none
  std::unique_ptr<std::vector<ReportRow>> FResultData;  // rows of an open report
  std::size_t FResultPosition = 0;
  bool FTransactionOpen = false;                 // a write transaction is open
  std::u16string FTableFolder;                     // ends with a path delimiter
  std::u16string FDeviceFolder;
};

}  // namespace emulator
