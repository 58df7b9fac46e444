// TDriver: emulated operations, approval, slips and journals.
#include "driver.h"

#include <chrono>
#include <climits>
#include <exception>

#include "class_registry.h"
#include "equipment_errors.h"
#include "platform.h"
#include "resource.h"
#include "slip_layout.h"
#include "text_journal.h"

namespace emulator {
namespace {

constexpr int32_t kNotApproved = 4003;
constexpr int32_t kNotFound = 4007;
constexpr int32_t kJournalEmpty = 4501;
constexpr int32_t kBadParameters = 1004;
// The text journal's code of an operation that failed with an exception.
constexpr int32_t kUnknownFailure = 1001;

// Whole kopecks of a currency amount, half to even; false when they do not
// fit the journal's 32-bit column. Integer arithmetic: the kopecks never
// depend on a floating-point rounding mode.
bool KopecksOf(Currency amount, int32_t* kopecks) {
  Currency k = amount / 100;  // toward zero
  const Currency rest = amount % 100;  // the sign of amount
  const Currency half = rest < 0 ? -rest : rest;
  if (half > 50 || (half == 50 && k % 2 != 0)) k += amount < 0 ? -1 : 1;
  if (k < INT32_MIN || k > INT32_MAX) return false;
  *kopecks = static_cast<int32_t>(k);
  return true;
}

// While it lives, a text-journal block only tries the file's lock once.
class OnlyTryTextJournal {
 public:
  explicit OnlyTryTextJournal(int& lockWaitMs) : lockWaitMs_(lockWaitMs) { lockWaitMs_ = 0; }
  ~OnlyTryTextJournal() { lockWaitMs_ = platform::kAppendLockWaitMs; }
  OnlyTryTextJournal(const OnlyTryTextJournal&) = delete;
  OnlyTryTextJournal& operator=(const OnlyTryTextJournal&) = delete;

 private:
  int& lockWaitMs_;
};

// The RRN text as a number, -1 when it is not a decimal integer.
int32_t NumberOf(const std::u16string& text) {
  int64_t n = 0;
  if (!ParseInteger(text, &n) || n < INT32_MIN || n > INT32_MAX) return -1;
  return static_cast<int32_t>(n);
}

}  // namespace

TDriver::TDriver() = default;

TDriver::~TDriver() {
  try {
    Disable();
  } catch (...) {
  }
}

void TDriver::RegisterSettings() {
  TBaseDriverAuthorizator::RegisterSettings();
  RegisterSetting(u"LineLen", TDataType::dtNumber, OleValue::Int(24), false, u"Длина строки",
                  u"Длина строки квитанции в символах. Должна соответствовать длине строки принтера, на котором "
                  u"печатаются квитанции (слипы)");
  RegisterSetting(u"UseDialogs", TDataType::dtBoolean, OleValue::Bool(false), false, u"Использовать диалоги",
                  u"Использовать диалоги для подтверждения или отклонения операции. Если диалоги не используются, "
                  u"операция всегда выполняется успешно.");
  RegisterSetting(u"JournalEnabled", TDataType::dtBoolean, OleValue::Bool(true), false, u"Контрольный журнал",
                  u"Вести контрольный журнал транзакций. Контрольный журнал необходим для выявления ошибок, "
                  u"расхождений");
}

int32_t TDriver::Enable() {
  // The process works from this module's folder, as it always has. No access
  // right is granted on that folder (it holds executable code), and SQLite is
  // linked in, so no database library is written next to the module. The
  // data folder (journal, text journals, settings files) and the log folder
  // are opened to every user of the machine instead.
  platform::SetCurrentFolder(platform::FolderOf(platform::ModulePath()));
  const std::u16string deviceFolder = platform::DeviceFolder();
  platform::ShareDataFolders(deviceFolder);
  if (!FOperJournal) FOperJournal = std::make_unique<TOperJournal>(deviceFolder);
  FOperJournal->SetTableFolder(deviceFolder + platform::kPathDelimiter + u"OperJournal");
  FLineLen = GetSettingValueInt(u"LineLen");
  FJournalEnabled = GetSettingValueBool(u"JournalEnabled");
  FOperJournal->Init();
  return 0;
}

void TDriver::Disable() { FOperJournal.reset(); }

bool TDriver::ShowSettingsDlg() { return platform::ShowOkCancelDialog(IDD_SETTINGS); }

int32_t TDriver::DeviceTest(std::u16string* description) {
  *description = EquipmentErrorText(0);
  return 0;
}

std::u16string TDriver::GetAdditionalActions() { return u""; }

// The emulator offers no additional actions: any name is "not supported".
int32_t TDriver::DoAdditionalAction(const std::u16string&) { return 1003; }

TOperJournal& TDriver::Journal() {
  if (!FOperJournal)
    throw DriverError(u"Журнал операций не открыт: сначала подключите устройство (Подключить)");
  return *FOperJournal;
}

int32_t TDriver::ChangeJournal(const std::function<int32_t(TOperJournal&)>& change) {
  using Clock = std::chrono::steady_clock;
  TOperJournal& journal = Journal();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(platform::kAppendLockWaitMs);
  for (;;) {
    try {
      const OnlyTryTextJournal onlyTry(FTextJournalLockWaitMs);
      return change(journal);
    } catch (const platform::AppendLockTimeout&) {
      // The change was rolled back and its write lock let go (the journal
      // closes its connection on any failure): the wait happens here.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw;
      AwaitTextJournal(platform::DeviceFolder(), static_cast<int>(left));
    }
  }
}

int32_t TDriver::ApproveOperation(const std::u16string& name, Currency amount) {
  if (!GetSettingValueBool(u"UseDialogs")) return 0;
  const LocaleFormat format = SystemLocaleFormat();
  return platform::AskOkCancel(ApprovalQuestion(name, amount, format)) ? 0 : kNotApproved;
}

std::u16string TDriver::BuildSlip(const std::u16string& name, int32_t number, Currency amount,
                                const std::u16string& card, bool approved) {
  return BuildSlipText(name, number, amount, card, approved, FLineLen, LocalNow(), SystemLocaleFormat());
}

int32_t TDriver::BuildReport(std::u16string* report, const std::u16string& name) {
  return BuildReport(report, name, nullptr);
}

int32_t TDriver::BuildReport(std::u16string* report, const std::u16string& name,
                             const std::function<void()>& settle) {
  report->clear();
  TOperJournal& journal = Journal();
  if (!journal.BeginReport(static_cast<bool>(settle))) return kJournalEmpty;
  try {
    std::vector<ReportRow> rows;
    ReportRow row;
    while (journal.GetRecord(row.id, row.kopecks, row.operType, row.card, row.date)) rows.push_back(row);
    std::size_t printed = 0;
    *report = BuildReportText(name, rows, FLineLen, LocalNow(), SystemLocaleFormat(), &printed);
    // A settlement deletes exactly the rows its report printed (those beyond
    // the report's bound stay for the next one), and only once the report is
    // made and settle has run: a failure of either leaves the journal whole.
    if (settle) {
      const int32_t through = printed < rows.size() ? rows[printed].id - 1 : INT32_MAX;
      journal.ClearReported(through, [&](int32_t) { settle(); });
    }
  } catch (...) {
    journal.EndReport();
    report->clear();
    throw;
  }
  journal.EndReport();
  return 0;
}

std::u16string TDriver::GetJournalErrorText(int32_t code) {
  if (code == kJournalEmpty) return kJournalEmptyText;
  return GetEquipmentErrorDescription(code, u"", u"");
}

void TDriver::WriteTextJournal(const std::u16string& name, int32_t code, Currency amount, const std::u16string& card,
                               const std::u16string& rrn, const std::u16string& recNum, const std::u16string& authCode) {
  if (!FJournalEnabled) return;
  TextJournalEntry entry;
  entry.operationName = name;
  entry.resultCode = code;
  entry.amount = amount;
  entry.card = card;
  entry.rrn = rrn;
  entry.receiptNumber = recNum;
  entry.authorizationCode = authCode;
  if (code != 0) entry.errorText = GetJournalErrorText(code);
  ::emulator::WriteTextJournal(platform::DeviceFolder(), true, entry, FTextJournalLockWaitMs);
}

void TDriver::JournalFailure(const std::u16string& name, Currency amount, const std::u16string& rrn,
                             const std::u16string& recNum, const std::u16string& authCode) noexcept {
  // A failure because another program kept the text journal locked gets no
  // block: it would wait for that program as long again, and most likely in
  // vain, while the cashier is to be held no longer than one wait.
  try {
    if (const std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
  } catch (const platform::AppendLockTimeout&) {
    return;
  } catch (...) {
  }
  try {
    WriteTextJournal(name, kUnknownFailure, amount, u"", rrn, recNum, authCode);
  } catch (...) {
    // The failure the host is shown is the one that counts; the text
    // journal's own failure (it is often the cause) adds nothing to it.
  }
}

int32_t TDriver::StoreOperation(const std::u16string& name, int32_t operType, Currency amount,
                                const std::u16string& pan, std::u16string* recNum, std::u16string* rrn,
                                std::u16string* authCode, std::u16string* receipt) {
  int32_t kopecks = 0;
  // An amount the journal cannot hold is refused before the cashier is asked.
  const bool amountFits = KopecksOf(amount, &kopecks);
  int32_t code = amountFits ? ApproveOperation(name, amount) : kBadParameters;
  bool journaled = false;
  // The slip and the text journal's block of an operation numbered number.
  // A refused amount makes no operation and gets no number: the receipt
  // number, RRN and code stay as they came in. A declined operation is
  // number -1.
  auto answer = [&](int32_t number) {
    if (amountFits) {
      *recNum = ReceiptNumberText(number);
      *rrn = RrnText(number);
      *authCode = ReceiptNumberText(number);
    }
    *receipt = BuildSlip(name, number, amount, ExtractCardNumber(pan), code == 0);
    WriteTextJournal(name, code, amount, u"", *rrn, *recNum, *authCode);
    journaled = true;
  };
  // A stored operation is answered as done: its row commits only once its
  // slip and its text-journal block are made, and a failure of either
  // leaves no row behind the failure the host is shown.
  int32_t number = -1;
  try {
    if (code == 0)
      code = ChangeJournal([&](TOperJournal& journal) {
        return journal.AddOperation(kopecks, operType, pan, number, answer);
      });
    else answer(number);
  } catch (...) {
    // The block is written before the commit: when the commit fails, the
    // number's failure follows its block, as the number is given out again.
    if (journaled) JournalFailure(name, amount, *rrn, *recNum, *authCode);
    throw;
  }
  return code;
}

int32_t TDriver::FindOperation(const std::u16string& name, bool cancel, Currency amount,
                               const std::u16string& recNum, const std::u16string& rrn,
                               const std::u16string& authCode, std::u16string* receipt) {
  int32_t code = kNotFound;
  const int32_t number = NumberOf(rrn);
  // The slip and the text journal's block of the answer.
  auto answer = [&](int32_t) {
    if (number >= 0) *receipt = BuildSlip(name, number, amount, u"", code == 0);
    WriteTextJournal(name, code, amount, u"", rrn, recNum, authCode);
  };
  try {
    if (number >= 0) {
      code = ApproveOperation(name, amount);
      // A cancellation's deletion commits only once its slip and block are
      // made: when either fails, the operation stays in the journal.
      if (code == 0 && cancel)
        return ChangeJournal([&](TOperJournal& journal) { return journal.DeleteOperation(number, answer); });
      if (code == 0) code = Journal().OperationExists(number);
    }
    answer(number);
  } catch (...) {
    // The host is shown a failure: a block says so, whatever code an earlier
    // step had reached or an earlier block of this call said.
    JournalFailure(name, amount, rrn, recNum, authCode);
    throw;
  }
  return code;
}

int32_t TDriver::PayByPaymentCard(Currency* Amount, std::u16string* PAN, std::u16string* RecNum,
                                  std::u16string* RRN, std::u16string* AuthorizationCode,
                                  std::u16string* ReceiptText) {
  return StoreOperation(OperationName(kOpPayment), kOperPayment, *Amount, *PAN, RecNum, RRN, AuthorizationCode, ReceiptText);
}

int32_t TDriver::ReturnPaymantByPaymantCard(Currency Amount, std::u16string* RecNum, std::u16string* RRN,
                                            std::u16string* PAN, std::u16string* AuthorizationCode,
                                            std::u16string* ReceiptText) {
  return StoreOperation(OperationName(kOpRefund), kOperRefund, Amount, *PAN, RecNum, RRN, AuthorizationCode, ReceiptText);
}

int32_t TDriver::AuthorizePreSales(Currency Amount, std::u16string* RecNum, std::u16string* PAN,
                                   std::u16string* RRN, std::u16string* AuthorizationCode,
                                   std::u16string* ReceiptText) {
  return StoreOperation(OperationName(kOpPreAuthorization), kOperPreAuthorization, Amount, *PAN, RecNum, RRN, AuthorizationCode,
                        ReceiptText);
}

int32_t TDriver::CancelPaymentByPaymentCard(Currency Amount, const std::u16string& RecNum,
                                            const std::u16string& RRN, const std::u16string& AuthorizationCode,
                                            std::u16string* PAN, std::u16string* ReceiptText) {
  PAN->clear();
  return FindOperation(OperationName(kOpCancellation), true, Amount, RecNum, RRN, AuthorizationCode, ReceiptText);
}

int32_t TDriver::AuthorizeCompletion(Currency Amount, const std::u16string& RecNum, const std::u16string& RRN,
                                     const std::u16string& AuthorizationCode, std::u16string* PAN,
                                     std::u16string* ReceiptText) {
  PAN->clear();
  return FindOperation(OperationName(kOpCompletion), false, Amount, RecNum, RRN, AuthorizationCode, ReceiptText);
}

int32_t TDriver::EmergencyReversal() {
  const std::u16string name = OperationName(kOpEmergencyReversal);
  try {
    // The deletion commits only once its block is written: a reversal that
    // fails deletes nothing, so that the host's retry removes the same row.
    return ChangeJournal([&](TOperJournal& journal) {
      return journal.DeleteLastOperation([&](int32_t) { WriteTextJournal(name, 0, 0, u"", u"", u"", u""); });
    });
  } catch (...) {
    JournalFailure(name, 0, u"", u"", u"");
    throw;
  }
}

int32_t TDriver::Settelment(std::u16string* ReceiptText) {
  ReceiptText->clear();
  std::u16string report;
  // The report and the emptying of the journal are one step: an operation
  // another process stores meanwhile waits for it and stays for the next
  // settlement. The text journal's block is written before the deletion
  // commits: when it cannot be, nothing is deleted and the host is shown the
  // failure. An empty journal has nothing to delete and writes no block.
  const std::u16string name = OperationName(kOpSettlement);
  bool journaled = false;
  int32_t code = 0;
  try {
    code = ChangeJournal([&](TOperJournal&) {
      return BuildReport(&report, name, [&] {
        WriteTextJournal(name, 0, 0, u"", u"", u"", u"");
        journaled = true;
      });
    });
  } catch (...) {
    // A commit that fails after the block was written: its failure follows.
    if (journaled) JournalFailure(name, 0, u"", u"", u"");
    throw;
  }
  *ReceiptText = code == 0 ? report : EmptyJournalSlip(FLineLen, LocalNow(), SystemLocaleFormat());
  return 0;
}

void RegisterEmulatorClasses() {
  RegisterDriverClass(u"TBaseDriverAuthorizator", &MakeDriver<TBaseDriverAuthorizator>);
  RegisterDriverClass(u"TDriver", &MakeDriver<TDriver>);
}

}  // namespace emulator
