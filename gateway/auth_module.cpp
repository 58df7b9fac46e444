// The authorisation module wrapper; see auth_module.h.
#include "auth_module.h"

#include <type_traits>
#include <vector>

#include "gateway_texts.h"
#include "guarded_call.h"
#include "requests.h"
#include "text_utils.h"

namespace gateway {
namespace {

// Fallbacks for the optional functions a module may lack.
const char* HX_API NoInfo(int32_t) { return ""; }
int32_t HX_API NotTestSpace(int32_t) { return 0; }
// This fallback treats 0, 3, 20 and 959 as successful codes; the comparison's result becomes 1 or
// 0.
int32_t HX_API SuccessCode(int32_t code) {
  return code == 0 || code == 3 || code == 20 || code == 959;
}
int32_t HX_API NoAuthorisationSupport(int32_t) { return 0; }
// DlgGetRecNumber turns this "0" into 0, the same value it returns on failure.
const char* HX_API NoRecNumber() { return "0"; }
int32_t HX_API NoUpdate(int32_t, const char*) { return 0; }

// Strings from the module are copied inside the guarded calls, so no pointer into module memory is
// kept afterwards. A null pointer yields an empty string.
std::string Copy(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Marks the module's code as running for one scope and puts back the mark
// it found, so a call nested in another (a question inside a request)
// leaves the flag set for the rest of the outer one.
class RunningMark {
 public:
  explicit RunningMark(bool& running) : running_(running), before_(running) { running_ = true; }
  ~RunningMark() { running_ = before_; }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  bool& running_;
  const bool before_;
};

}  // namespace

AuthModule::AuthModule(std::u16string dllPath, std::string cfgPath, int32_t protocol,
                       bool& moduleRunning)
    : moduleRunning_(moduleRunning),
      dllPath_(std::move(dllPath)),
      cfgPath_(std::move(cfgPath)),
      protocol_(protocol) {}

AuthModule::~AuthModule() {
  // Unloading runs the library's own detach code.
  RunningMark mark(moduleRunning_);
  library_.reset();
}

template <typename Fn>
bool AuthModule::Bind(const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library_.get(), name)));
  return *slot != nullptr;
}

void AuthModule::MissingFunction(const char* name) {
  SetError(kErrorMissingFunction,
           u"Не возможно подключить функцию " + NarrowToWide(name) + u" из бибилиотеки " +
               dllPath_);
}

// Once loaded_ is set, nothing is rebound. A library that mapped but lacked a required function
// stays in library_, so a later call skips LoadLibraryW and only retries the binding.
bool AuthModule::LoadModule() {
  if (loaded_) return true;
  if (!library_) {
    // The load runs behind the boundary too; a fault stopped there counts
    // as a library that does not load. (A fault in the library's
    // initialisation code, which runs holding the system loader's lock, is
    // not stopped: see guarded_call.h.)
    HMODULE module = nullptr;
    RunningMark mark(moduleRunning_);
    const auto* path = reinterpret_cast<const wchar_t*>(dllPath_.c_str());
    if (host::GuardedCall([&] { module = LoadLibraryW(path); }, nullptr))
      library_.reset(module);
    if (!library_) {
      SetError(kErrorLoadLibrary, u"Ошибка при подключении библиотеки " + dllPath_);
      return false;
    }
  }
  // Clearing every slot first keeps pointers from an earlier failed attempt from surviving.
  fn_ = Functions{};
  // Every Bind in this array runs while the array is built. All required slots are therefore
  // filled before any check, and only the first missing name in this order is reported.
  const std::pair<const char*, bool> required[] = {
      {"hxInitInstance", Bind("hxInitInstance", &fn_.initInstance)},
      {"hxAuthRequest", Bind("hxAuthRequest", &fn_.authRequest)},
      {"hxGetAuthReceipt", Bind("hxGetAuthReceipt", &fn_.getAuthReceipt)},
      {"hxGetAuthResult", Bind("hxGetAuthResult", &fn_.getAuthResult)},
      {"hxReleaseInstance", Bind("hxReleaseInstance", &fn_.releaseInstance)},
      {"hxGetLastError", Bind("hxGetLastError", &fn_.getLastError)},
      {"hxGetErrorDescription", Bind("hxGetErrorDescription", &fn_.getErrorDescription)},
      {"hxGetVersion", Bind("hxGetVersion", &fn_.getVersion)},
      {"hxGetVersionDescription", Bind("hxGetVersionDescription", &fn_.getVersionDescription)},
  };
  for (const auto& [name, found] : required) {
    if (!found) {
      MissingFunction(name);
      return false;  // the library stays mapped until the wrapper goes
    }
  }
  // The first four optional functions stand or fall together.
  const char* missing = nullptr;
  // The else-if chain stops at the first missing function. All four are then replaced by
  // fallbacks, including any that did bind.
  if (!Bind("hxGetInfo", &fn_.getInfo)) missing = "hxGetInfo";
  else if (!Bind("hxIsTestSpace", &fn_.isTestSpace)) missing = "hxIsTestSpace";
  else if (!Bind("hxIsCodeSucessfull", &fn_.isCodeSucessfull)) missing = "hxIsCodeSucessfull";
  else if (!Bind("hxIsAuthorizationSupport", &fn_.isAuthorizationSupport))
    missing = "hxIsAuthorizationSupport";
  // A missing optional function records an error, but loading still succeeds; the next error set
  // replaces that text.
  if (missing != nullptr) {
    MissingFunction(missing);
    fn_.getInfo = NoInfo;
    fn_.isTestSpace = NotTestSpace;
    fn_.isCodeSucessfull = SuccessCode;
    fn_.isAuthorizationSupport = NoAuthorisationSupport;
  }
  if (!Bind("hxDlgGetRecNumber", &fn_.dlgGetRecNumber)) {
    MissingFunction("hxDlgGetRecNumber");
    fn_.dlgGetRecNumber = NoRecNumber;
  }
  if (!Bind("hxUpdateInstance", &fn_.updateInstance)) {
    MissingFunction("hxUpdateInstance");
    fn_.updateInstance = NoUpdate;
  }
  loaded_ = true;
  return true;
}

template <typename F>
bool AuthModule::Guard(const char* function, F&& f) {
  host::GuardedFault fault;
  bool returned = false;
  {
    RunningMark mark(moduleRunning_);
    returned = host::GuardedCall(std::forward<F>(f), &fault);
  }
  if (returned) return true;
  faultFunction_ = function;
  faultText_ = host::FaultDescription(fault);
  return false;
}

// Setting faulted_ makes FailureText report this fault instead of the module's answer.
void AuthModule::FaultError() {
  faulted_ = true;
  SetError(kErrorModuleFault, u"Сбой в функции " + NarrowToWide(faultFunction_) +
                                  u" авторизационного модуля (" + NarrowToWide(faultText_) + u")");
}

// The module's error code for the instance is fetched first, then its description for that code. A
// fault in either call replaces the whole error with the fault text.
void AuthModule::ModuleError(int32_t instance) {
  int32_t code = 0;
  std::string description;
  if (!Guard("hxGetLastError", [&] { code = fn_.getLastError(instance); })) {
    FaultError();
    return;
  }
  if (!Guard("hxGetErrorDescription",
             [&] { description = Copy(fn_.getErrorDescription(code)); })) {
    FaultError();
    return;
  }
  SetError(code, NarrowToWide(description));
}

bool AuthModule::FailAndRelease(int32_t instance) {
  // The module is asked for its error with the wrapper's own handle (0
  // during a request, which never stores its instance there), then the
  // instance that failed is released.
  ModuleError(instance_);
  Guard("hxReleaseInstance", [&] { fn_.releaseInstance(instance); });
  return false;
}

bool AuthModule::SendRequest(const std::string& request, const char* option) {
  // These are cleared before loading, so a failed load or request leaves no receipt from an
  // earlier call.
  receiptText_.clear();
  answerText_.clear();
  resultText_.clear();
  faulted_ = false;
  if (!LoadModule()) return false;

  int32_t inst = 0;
  if (!Guard("hxInitInstance", [&] { inst = fn_.initInstance(cfgPath_.c_str()); })) {
    // FailAndRelease records the module's error first, and FaultError then overwrites it. The
    // error left behind names the fault.
    FailAndRelease(0);
    FaultError();
    return false;
  }
  if (inst == 0) return FailAndRelease(0);

  const char* answer = nullptr;
  const char* result = nullptr;
  const char* receipt = nullptr;
  std::string answerCopy, resultCopy, receiptCopy;
  // The && chain stops at the first fault. hxUpdateInstance runs only when an option is given, and
  // each answer is copied in the same guarded call that returned it.
  const bool ran =
      (option == nullptr ||
       Guard("hxUpdateInstance", [&] { fn_.updateInstance(inst, option); })) &&
      Guard("hxAuthRequest", [&] {
        answer = fn_.authRequest(inst, protocol_, request.c_str());
        answerCopy = Copy(answer);
      }) &&
      Guard("hxGetAuthResult", [&] {
        result = fn_.getAuthResult(inst);
        resultCopy = Copy(result);
      }) &&
      Guard("hxGetAuthReceipt", [&] {
        receipt = fn_.getAuthReceipt(inst);
        receiptCopy = Copy(receipt);
      });
  if (!ran) {
    FailAndRelease(inst);
    FaultError();
    return false;
  }
  // A null answer, result or receipt counts as a module failure, and the copies already taken are
  // discarded.
  if (answer == nullptr || result == nullptr || receipt == nullptr) return FailAndRelease(inst);

  receiptText_ = std::move(receiptCopy);
  answerText_ = std::move(answerCopy);
  resultText_ = std::move(resultCopy);

  // Success is decided by the module's own check of the code before the first space in the answer.
  // With the fallback, an answer whose leading code is 0 succeeds.
  const int32_t code = FirstTokenCode(answerText_);
  int32_t success = 0;
  if (!Guard("hxIsCodeSucessfull", [&] { success = fn_.isCodeSucessfull(code); })) {
    FailAndRelease(inst);
    FaultError();
    return false;
  }
  // On a rejected code the stored answer is kept, so FailureText can return it.
  if (!success) {
    ModuleError(instance_);
    Guard("hxReleaseInstance", [&] { fn_.releaseInstance(inst); });
    return false;
  }
  int32_t released = 0;
  // A fault while releasing is reported, but the texts of the completed request are kept.
  if (!Guard("hxReleaseInstance", [&] { released = fn_.releaseInstance(inst); })) {
    FaultError();
    return false;
  }
  if (!released) return FailAndRelease(inst);
  return true;
}

int32_t AuthModule::FirstTokenCode(std::string_view answer) {
  return LeadingInt(SplitByChar(answer, ' ').front());
}

// Unlike SendRequest, this does not load the module; LoadModule must already have succeeded. The
// instance is stored in instance_ for later queries.
bool AuthModule::InitInstance() {
  if (!loaded_) {
    SetError(kErrorNotInitialised, kNotInitialisedText);
    return false;
  }
  int32_t inst = 0;
  if (!Guard("hxInitInstance", [&] { inst = fn_.initInstance(cfgPath_.c_str()); })) {
    FaultError();
    return false;
  }
  if (inst == 0) {
    ModuleError(0);
    return false;
  }
  instance_ = inst;
  return true;
}

// Releases whatever instance_ holds. Only a successful release resets it to 0 and clears the
// stored texts.
bool AuthModule::ReleaseInstance() {
  if (!loaded_) {
    SetError(kErrorNotInitialised, kNotInitialisedText);
    return false;
  }
  int32_t ok = 0;
  if (!Guard("hxReleaseInstance", [&] { ok = fn_.releaseInstance(instance_); })) {
    FaultError();
    return false;
  }
  if (ok) {
    instance_ = 0;
    receiptText_.clear();
    answerText_.clear();
    resultText_.clear();
  } else {
    ModuleError(instance_);
  }
  return ok != 0;
}

template <typename F>
bool AuthModule::WithInstance(const char* function, F&& ask) {
  // With no stored instance, one is opened just for this query. The ask callback reads instance_,
  // so it sees the temporary one. If the release then fails, the result is false even though the
  // answer arrived.
  const bool temporary = instance_ == 0;
  if (temporary && !InitInstance()) return false;
  if (!Guard(function, std::forward<F>(ask))) {
    if (temporary) ReleaseInstance();
    FaultError();
    return false;
  }
  if (temporary && !ReleaseInstance()) return false;
  return true;
}

bool AuthModule::IsTestSpace() {
  int32_t answer = 0;
  // A failed call and a "no" answer both give false; only the error text shows which happened.
  return WithInstance("hxIsTestSpace", [&] { answer = fn_.isTestSpace(instance_); }) &&
         answer != 0;
}

bool AuthModule::IsAuthorizationSupport() {
  int32_t answer = 0;
  return WithInstance("hxIsAuthorizationSupport",
                      [&] { answer = fn_.isAuthorizationSupport(instance_); }) &&
         answer != 0;
}

// This function takes no instance but still runs through WithInstance. A result below 1, and any
// failure, gives 0.
int32_t AuthModule::DlgGetRecNumber() {
  std::string text;
  if (!WithInstance("hxDlgGetRecNumber", [&] { text = Copy(fn_.dlgGetRecNumber()); }))
    return 0;
  const int32_t n = LeadingInt(text);
  return n < 1 ? 0 : n;
}

std::string AuthModule::DeviceIdFromInfo(int32_t ecr) {
  // Only ECR numbers 1 to 99 are accepted. The first comma field is the prefix and the second is
  // the item.
  if (ecr < 1 || ecr > 99) return {};
  std::string info;
  bool present = false;
  if (!WithInstance("hxGetInfo", [&] {
        const char* text = fn_.getInfo(instance_);
        present = text != nullptr;
        info = Copy(text);
      }))
    return {};
  if (!present) return {};
  const std::vector<std::string> fields = SplitByChar(info, ',');
  const std::string& first = fields[0];
  if (first.empty()) return {};
  std::string item = fields.size() > 1 ? fields[1] : std::string();
  // A second field starting with '#' is split at '#' and the part at index ecr is used. If there
  // are too few parts, the ECR number itself, as text, is used instead.
  if (!item.empty() && item[0] == '#') {
    const std::vector<std::string> parts = SplitByChar(item, '#');
    item = parts.size() > static_cast<size_t>(ecr) ? parts[ecr] : IntToText(ecr);
  }
  if (item.empty()) return {};
  return first + "_" + item;
}

std::u16string AuthModule::SlipCopies(int32_t count) const {
  return NarrowToWide(SlipCopiesText(receiptText_, count));
}

int32_t AuthModule::Version() {
  int32_t version = 0;
  // A fault is recorded in faultFunction_ and faultText_, but the error text is left as it was. A
  // return of 0 cannot be told apart from version 0.
  if (!loaded_ || !Guard("hxGetVersion", [&] { version = fn_.getVersion(); })) return 0;
  return version;
}

std::u16string AuthModule::VersionDescription() {
  std::string text;
  if (!loaded_ ||
      !Guard("hxGetVersionDescription", [&] { text = Copy(fn_.getVersionDescription()); }))
    return {};
  return NarrowToWide(text);
}

std::u16string AuthModule::ErrorText() const {
  // Returns empty until some error text has been stored.
  if (lastText_.empty()) return {};
  return CodedText(lastCode_, lastText_);
}

std::u16string AuthModule::FailureText() const {
  // A fault after the answer came (in hxIsCodeSucessfull or the release)
  // names the fault, not the answer, which may well read as a success.
  if (!faulted_ && !answerText_.empty()) return NarrowToWide(answerText_);
  return ErrorText();
}

// Each call replaces the previous code and text.
void AuthModule::SetError(int32_t code, std::u16string text) {
  lastCode_ = code;
  lastText_ = std::move(text);
}

}  // namespace gateway
