// AuthModule: one loading of the bank's authorisation module (holvexssl.dll
// with its configuration file holvex.cfg). Loads the library by path, binds
// nine required and six optional functions (with fallbacks for the optional
// ones), runs one text request through a fresh module instance, keeps the
// last request's answer, result and receipt, answers questions about the
// module and keeps a module-level last error. Host's calling thread only.
// Destroying the wrapper unloads the library; it releases no instance.
// While the module's code runs (loading, unloading, every function) the
// wrapper keeps its owner's running flag set, so that the owner can refuse
// a host call made from inside the module.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fp_environment.h"
#include "holvex_api.h"

namespace gateway {

class AuthModule {
 public:
  // `moduleRunning` belongs to the owner and outlives the wrapper. The
  // library is loaded by its path as the host gave it (the wide call: the
  // system's ANSI code page need not be the module's 1251); the module is
  // given its configuration's path in Windows-1251.
  AuthModule(std::u16string dllPath, std::string cfgPath, int32_t protocol, bool& moduleRunning);
  ~AuthModule();
  AuthModule(const AuthModule&) = delete;
  AuthModule& operator=(const AuthModule&) = delete;

  // Loads the library and binds the functions; true at once when loaded.
  // 481: the library does not load; 482: a required function is missing
  // (fatal) or an optional one (recorded, loading still succeeds).
  bool LoadModule();
  // Makes / releases the wrapper's own instance (486 when not loaded).
  bool InitInstance();
  bool ReleaseInstance();
  // One request through an instance of its own; option, when given, goes
  // to hxUpdateInstance first. The answer, result and receipt stay stored
  // also when the module declines the request.
  bool SendRequest(const std::string& request, const char* option);

  // The answer's first blank-separated token as atoi reads it.
  static int32_t FirstTokenCode(std::string_view answer);

  std::u16string SlipCopies(int32_t count) const;
  const std::string& AuthResultText() const { return resultText_; }
  const std::string& AnswerText() const { return answerText_; }
  const std::string& ReceiptText() const { return receiptText_; }
  // The module's version number and text (the module must be loaded).
  int32_t Version();
  std::u16string VersionDescription();

  // "<code>: <text>", or empty when there is no error text.
  std::u16string ErrorText() const;
  // The request's answer when there is one, else ErrorText (may be empty);
  // ErrorText, the fault's own text, when the module faulted in the request.
  std::u16string FailureText() const;
  int32_t LastCode() const { return lastCode_; }
  void SetError(int32_t code, std::u16string text);

  // "<first info item>_<item for the cash register>", or empty.
  std::string DeviceIdFromInfo(int32_t ecr);
  bool IsTestSpace();
  bool IsAuthorizationSupport();
  int32_t DlgGetRecNumber();

  bool Loaded() const { return loaded_; }

 private:
  // The library's detach code runs inside FreeLibrary and may load a
  // floating-point control of its own: the caller's is put back.
  struct LibraryCloser {
    void operator()(HMODULE m) const {
      const host::KeptFpEnvironment kept;
      FreeLibrary(m);
    }
  };
  struct Functions {
    hx::GetVersion getVersion = nullptr;
    hx::GetVersionDescription getVersionDescription = nullptr;
    hx::DlgGetRecNumber dlgGetRecNumber = nullptr;
    hx::InitInstance initInstance = nullptr;
    hx::AuthRequest authRequest = nullptr;
    hx::GetAuthReceipt getAuthReceipt = nullptr;
    hx::GetAuthResult getAuthResult = nullptr;
    hx::ReleaseInstance releaseInstance = nullptr;
    hx::GetLastError getLastError = nullptr;
    hx::GetErrorDescription getErrorDescription = nullptr;
    hx::UpdateInstance updateInstance = nullptr;
    hx::GetInfo getInfo = nullptr;
    hx::IsTestSpace isTestSpace = nullptr;
    hx::IsCodeSucessfull isCodeSucessfull = nullptr;
    hx::IsAuthorizationSupport isAuthorizationSupport = nullptr;
  };

  template <typename Fn>
  bool Bind(const char* name, Fn* slot);
  void MissingFunction(const char* name);
  // Runs a call into the module; false after a crash or exception, with
  // the fault kept for FaultError.
  template <typename F>
  bool Guard(const char* function, F&& f);
  // Records the last fault as the module-level error.
  void FaultError();
  // Records the module's error (asked with the wrapper's handle), releases
  // `instance`; false.
  bool FailAndRelease(int32_t instance);
  // Records the module's error as hxGetLastError(instance) gives it.
  void ModuleError(int32_t instance);
  // The pattern of the questions: a temporary instance around one call.
  template <typename F>
  bool WithInstance(const char* function, F&& ask);

  bool& moduleRunning_;  // set while module code runs (see RunningMark)
  std::u16string dllPath_;
  std::string cfgPath_;
  int32_t protocol_;
  int32_t instance_ = 0;
  int32_t lastCode_ = 0;
  std::u16string lastText_;
  bool loaded_ = false;
  std::string resultText_;
  std::string answerText_;
  std::string receiptText_;
  std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser> library_;
  Functions fn_;
  std::string faultFunction_;
  std::string faultText_;
  bool faulted_ = false;  // the last request ended in a fault of the module
};

}  // namespace gateway
