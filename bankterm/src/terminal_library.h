// TerminalLibrary: the driver's wrapper around the bank's terminal library
// gate.dll. It loads and binds the library, initialises it, learns the
// supported operation codes, runs every operation through one guarded call,
// lays out and reads the card blocks, fetches and cleans the slip, keeps the
// last accepted card operation for an emergency reversal, and turns every
// failure into a Russian error text. Runs on the host's calling thread only.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "fp_environment.h"
#include "gate_blocks.h"
#include "kernel_call.h"

namespace bankterm {

// One card operation: what the host passed, then what the terminal answered.
struct OperationRecord {
  OperationRecord() = default;
  OperationRecord(double amount, std::string card, std::string receipt, std::string rrn,
                  std::string auth, int32_t department, std::string slip)
      : CardNumber(std::move(card)), PaymentAmount(amount), ReceiptNumber(std::move(receipt)),
        RrnCode(std::move(rrn)), AuthCode(std::move(auth)), DepartmentNumber(department),
        SlipText(std::move(slip)) {}

  std::string CardNumber;     // UTF-8 from the host; masked answer after success
  double PaymentAmount = 0;   // roubles
  std::string ReceiptNumber;
  std::string RrnCode;
  std::string AuthCode;
  int32_t DepartmentNumber = 0;
  std::string SlipText;       // cleaned slip, Windows-1251
};

// Owns a loaded library module; frees it when replaced or destroyed. The
// library's detach code runs inside FreeLibrary and may load a floating-point
// control of its own: the caller's is put back.
struct ModuleCloser {
  void operator()(HINSTANCE__* module) const {
    const host::KeptFpEnvironment kept;
    FreeLibrary(module);
  }
};
using ModuleHandle = std::unique_ptr<HINSTANCE__, ModuleCloser>;

class TerminalLibrary {
 public:
  TerminalLibrary() = default;
  TerminalLibrary(const TerminalLibrary&) = delete;
  TerminalLibrary& operator=(const TerminalLibrary&) = delete;

  bool Connect();
  bool Disconnect();
  bool TestDevice();
  bool Pay(OperationRecord& record);
  bool Refund(OperationRecord& record);
  bool Cancel(OperationRecord& record);
  bool Preauthorise(OperationRecord& record);
  bool FinishPreauthorisation(OperationRecord& record);
  bool CancelPreauthorisation(OperationRecord& record);
  bool EmergencyReversal();
  bool Settlement(std::string& slipText);

  bool SetCutSequence(const std::string& hexText);
  std::u16string GetErrorMessage() const { return ErrorMessage; }

  // Settings the component writes directly.
  std::string DistribPath;        // UTF-8, ends in "\" once set
  bool PrintSlipOnTerminal = false;

  // Read-only views for the component and its tests.
  const std::string& CutBytes() const { return cutBytes_; }
  bool Bound() const { return Kernel != nullptr; }
  bool Busy() const { return busy_; }
  const OperationRecord& LastRecord() const { return lastRecord_; }

 private:
  bool CallKernel(uint32_t code, const char16_t* name, void* requestBlock, void* answerBlock,
                  void* extendedBlock = nullptr);
  bool RunCardOperation(uint32_t code, const char16_t* name, OperationRecord& record);
  bool FetchSlip(std::string& slipText);
  // Success, or the operation's error text for a fault, a call error or a
  // refusal by the terminal (whose text it asks for with code 14).
  bool Judge(const char16_t* name, bool faulted, uint32_t result, int32_t answerCode);
  // The terminal's text for an answer code (empty when it gives none);
  // false when the library faulted while asked.
  bool AnswerCodeText(int32_t answerCode, std::u16string* text);
  bool InitKernel();
  bool LoadSupportedCodes();
  bool IsSupported(uint32_t code) const { return SupportedCodes.count(code) != 0; }
  void ReleaseLibrary();
  // The one place the entry is called: Busy is set while it runs.
  KernelOutcome Invoke(uint32_t code, GateRequest* request, GateAnswer* answer);
  // A call outside CallKernel's checks (close, slip, answer text): true when
  // the result and the answer code are 0; *faulted when an exception left it.
  bool RawCall(uint32_t code, void* requestBlock, void* answerBlock, uint32_t* result,
               int32_t* answerCode, bool* faulted);
  bool Fail(std::u16string text);

  ModuleHandle Library;
  int16_t ProtocolVersion = 0;
  CallKdKernel* Kernel = nullptr;
  std::set<uint32_t> SupportedCodes;
  std::u16string ErrorMessage;
  std::string cutBytes_;
  OperationRecord lastRecord_;
  bool busy_ = false;  // true while library code runs
};

}  // namespace bankterm

#endif
