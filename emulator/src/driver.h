// TDriver: the emulated acquiring terminal. It asks the cashier to approve an
// operation when dialogs are on, stores approved payments, refunds and
// pre-authorisations in the shared SQLite operation journal (the row's number
// is the receipt number, RRN and authorisation code), lays out its slips and
// settlement report, and appends every operation to the daily text journal.
// Every call runs on the host's thread; the approval box and the settings
// form are modal there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base_driver_authorizator.h"
#include "oper_journal.h"
#include "platform.h"

namespace emulator {

class TDriver : public TBaseDriverAuthorizator {
 public:
  TDriver();
  ~TDriver() override;

  using TBaseDriver::Enable;
  int32_t Enable() override;
  void Disable() override;
  bool ShowSettingsDlg() override;
  int32_t DeviceTest(std::u16string* description) override;
  std::u16string GetAdditionalActions() override;
  int32_t DoAdditionalAction(const std::u16string& actionName) override;

  int32_t PayByPaymentCard(Currency* Amount, std::u16string* PAN, std::u16string* RecNum, std::u16string* RRN,
                           std::u16string* AuthorizationCode, std::u16string* ReceiptText) override;
  int32_t CancelPaymentByPaymentCard(Currency Amount, const std::u16string& RecNum, const std::u16string& RRN,
                                     const std::u16string& AuthorizationCode, std::u16string* PAN,
                                     std::u16string* ReceiptText) override;
  int32_t ReturnPaymantByPaymantCard(Currency Amount, std::u16string* RecNum, std::u16string* RRN,
                                     std::u16string* PAN, std::u16string* AuthorizationCode,
                                     std::u16string* ReceiptText) override;
  int32_t AuthorizePreSales(Currency Amount, std::u16string* RecNum, std::u16string* PAN, std::u16string* RRN,
                            std::u16string* AuthorizationCode, std::u16string* ReceiptText) override;
  int32_t AuthorizeCompletion(Currency Amount, const std::u16string& RecNum, const std::u16string& RRN,
                              const std::u16string& AuthorizationCode, std::u16string* PAN,
                              std::u16string* ReceiptText) override;
  int32_t Settelment(std::u16string* ReceiptText) override;
  int32_t EmergencyReversal() override;

  // 0 when approved (or dialogs are off), 4003 when the cashier declines.
  int32_t ApproveOperation(const std::u16string& name, Currency amount);
  std::u16string BuildSlip(const std::u16string& name, int32_t number, Currency amount, const std::u16string& card,
                         bool approved);
  // The journal report; 0, or 4501 when the journal holds no operation.
  int32_t BuildReport(std::u16string* report, const std::u16string& name);
  std::u16string GetJournalErrorText(int32_t code);
  void WriteTextJournal(const std::u16string& name, int32_t code, Currency amount, const std::u16string& card,
                        const std::u16string& rrn, const std::u16string& recNum, const std::u16string& authCode);

  int32_t LineLen() const { return FLineLen; }
  bool JournalEnabled() const { return FJournalEnabled; }

 protected:
  void RegisterSettings() override;

 private:
  int32_t StoreOperation(const std::u16string& name, int32_t operType, Currency amount, const std::u16string& pan,
                         std::u16string* recNum, std::u16string* rrn, std::u16string* authCode,
                         std::u16string* receipt);
  int32_t FindOperation(const std::u16string& name, bool cancel, Currency amount, const std::u16string& recNum,
                        const std::u16string& rrn, const std::u16string& authCode, std::u16string* receipt);
  TOperJournal& Journal();
  // Runs a change of the journal that appends its text-journal block inside
  // the journal's write transaction (payment, refund, pre-authorisation,
  // cancellation, emergency reversal, settlement), and answers what it
  // answers. No cashier waits for the text journal while it holds the write
  // lock that every other cashier queues behind: inside the change a block
  // only tries the text journal's lock. When another program holds it, the
  // change is rolled back, the wait for that program happens with no lock
  // held, and the change runs again once it lets go. The waits of one change
  // last kAppendLockWaitMs in all; then it fails with
  // platform::AppendLockTimeout and nothing has changed.
  int32_t ChangeJournal(const std::function<int32_t(TOperJournal&)>& change);
  // Best effort, called while the failure is handled: the text journal's
  // block (code 1001) of an operation the host is shown as failed; a block
  // that cannot be written is let go.
  void JournalFailure(const std::u16string& name, Currency amount, const std::u16string& rrn,
                      const std::u16string& recNum, const std::u16string& authCode) noexcept;
  // The report; with settle (a settlement), its printed rows are deleted
  // from the journal in the same transaction, which commits once the report
  // is made and settle has run.
  int32_t BuildReport(std::u16string* report, const std::u16string& name, const std::function<void()>& settle);

  std::unique_ptr<TOperJournal> FOperJournal;
  // How long a text-journal block waits for the file's lock: 0 (tried once)
  // while ChangeJournal runs a change.
  int FTextJournalLockWaitMs = platform::kAppendLockWaitMs;
  int32_t FLineLen = 24;
  bool FJournalEnabled = false;
};

// Registers "TDriver" (and the base acquiring class) in the class registry.
void RegisterEmulatorClasses();

}  // namespace emulator
