// Calls into the kit's bridge library. Faults inside a kit function are
// caught here (C++ exceptions, and on Linux the fault signals through a
// jump out of the signal handler), so the host process survives them.
#include "kit_bridge.h"

#include <QLibrary>
#include <QObject>

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace mpos {
namespace {

// A zero-terminated copy of a text and its count (length + 1).
struct KitText {
  explicit KitText(const QString& text)
      : units(reinterpret_cast<const char16_t*>(text.utf16()),
              reinterpret_cast<const char16_t*>(text.utf16()) + text.size()) {
    units.push_back(u'\0');
  }
  const char16_t* data() const { return units.data(); }
  int count() const { return static_cast<int>(units.size()); }
  std::vector<char16_t> units;
};

// The block an answer is written into. When the kit leaves the pointer on
// our block, its length is capped by the block and the block is ours to
// free; a kit that points elsewhere owns what it points to.
struct AnswerBlock {
  AnswerBlock() : block(static_cast<char16_t*>(std::calloc(1, kAnswerBlockBytes))), pointer(block) {}
  ~AnswerBlock() { std::free(block); }
  AnswerBlock(const AnswerBlock&) = delete;
  AnswerBlock& operator=(const AnswerBlock&) = delete;

  QString Text() const {
    if (pointer == nullptr || length <= 0) return QString();
    int characters = length;
    if (pointer == block && characters > kAnswerBlockBytes / 2) characters = kAnswerBlockBytes / 2;
    return QString::fromUtf16(pointer, characters);
  }

  char16_t* block;
  char16_t* pointer;
  int length = 0;
};

// Fault signals raised inside a guarded kit call jump back to the guard.
thread_local sigjmp_buf* t_faultJump = nullptr;

extern "C" void OnKitFault(int signal) {
  if (t_faultJump != nullptr) siglongjmp(*t_faultJump, signal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class FaultGuard {
 public:
  static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
  FaultGuard() {
    struct sigaction action = {};
    action.sa_handler = OnKitFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~FaultGuard() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }

 private:
  struct sigaction previous_[std::size(kSignals)];
};

}  // namespace

template <typename Fn>
Fn KitBridge::Resolve(const char* name) {
  if (library_ == nullptr || !library_->isLoaded()) return nullptr;
  return reinterpret_cast<Fn>(library_->resolve(name));
}

template <typename Call>
bool KitBridge::Run(const char* name, Call&& call) {
  callFault_.clear();
  FaultGuard guard;
  sigjmp_buf jump;
  sigjmp_buf* const outer = t_faultJump;
  volatile bool ok = false;
  const int signal = sigsetjmp(jump, 1);
  if (signal == 0) {
    t_faultJump = &jump;
    try {
      ok = call();
    } catch (const std::exception& e) {
      callFault_ = QObject::tr("PexoPro library failed in %1: %2")
                       .arg(QLatin1String(name), QString::fromLocal8Bit(e.what()));
    } catch (...) {
      callFault_ = QObject::tr("PexoPro library failed in %1").arg(QLatin1String(name));
    }
  } else {
    callFault_ = QObject::tr("PexoPro library failed in %1 (signal %2)")
                     .arg(QLatin1String(name))
                     .arg(signal);
  }
  t_faultJump = outer;
  return callFault_.isEmpty() && ok;
}

void KitBridge::SetPath(const QString& folder) {
  auto fn = Resolve<kit::SetPathFn>("SetPath");
  if (fn == nullptr) return;
  KitText text(folder);
  Run("SetPath", [&] { return fn(text.data(), text.count()); });
}

void KitBridge::Init() {
  auto fn = Resolve<kit::InitFn>("Init");
  if (fn != nullptr) Run("Init", [&] { return fn(); });
}

#define MPOS_RESOLVE_OR_FAIL(var, type, name)                                             \
  auto var = Resolve<type>(name);                                                         \
  if (var == nullptr) {                                                                   \
    callFault_ = QObject::tr("PexoPro library has no function %1").arg(QLatin1String(name)); \
    return false;                                                                         \
  }

bool KitBridge::SetReaderType(int readerType, const QString& portName) {
  MPOS_RESOLVE_OR_FAIL(fn, kit::SetReaderTypeFn, "SetReaderType")
  // The port name goes without its terminator: count = length.
  const QString port = portName;
  return Run("SetReaderType", [&] {
    static const char16_t kEmpty[1] = {u'\0'};
    if (port.isEmpty()) return fn(readerType, kEmpty, 1);
    return fn(readerType, reinterpret_cast<const char16_t*>(port.utf16()), port.size());
  });
}

bool KitBridge::SetCredentials(const QString& email, const QString& password) {
  MPOS_RESOLVE_OR_FAIL(fn, kit::SetCredentialsFn, "SetCredentials")
  KitText e(email);
  KitText p(password);
  return Run("SetCredentials", [&] { return fn(e.data(), e.count(), p.data(), p.count()); });
}

bool KitBridge::OpenReader() {
  MPOS_RESOLVE_OR_FAIL(fn, kit::ReaderFn, "OpenReader")
  return Run("OpenReader", [&] { return fn(); });
}

bool KitBridge::CloseReader() {
  MPOS_RESOLVE_OR_FAIL(fn, kit::ReaderFn, "CloseReader")
  return Run("CloseReader", [&] { return fn(); });
}

bool KitBridge::DeviceTest() {
  MPOS_RESOLVE_OR_FAIL(fn, kit::ReaderFn, "DeviceTest")
  return Run("DeviceTest", [&] { return fn(); });
}

bool KitBridge::SetDescription(const QString& text) {
  MPOS_RESOLVE_OR_FAIL(fn, kit::SetDescriptionFn, "SetDescription")
  KitText t(text);
  return Run("SetDescription", [&] { return fn(t.data(), t.count()); });
}

bool KitBridge::StartPayment(double amount, QString* answer) {
  MPOS_RESOLVE_OR_FAIL(fn, kit::StartPaymentFn, "StartPayment")
  AnswerBlock block;
  double extra = 0;
  if (!Run("StartPayment", [&] { return fn(amount, &block.pointer, &block.length, &extra); }))
    return false;
  *answer = block.Text();
  return true;
}

bool KitBridge::Reverse(const char* name, const QString& transaction, QString* answer) {
  MPOS_RESOLVE_OR_FAIL(fn, kit::ReversePaymentFn, name)
  KitText t(transaction);
  AnswerBlock block;
  double extra = 0;
  if (!Run(name, [&] { return fn(t.count(), t.data(), &block.length, &block.pointer, &extra); }))
    return false;
  *answer = block.Text();
  return true;
}

bool KitBridge::ReversePaymentReturn(const QString& transaction, QString* answer) {
  return Reverse("ReversePaymentReturn", transaction, answer);
}

bool KitBridge::ReversePaymentCancel(const QString& transaction, QString* answer) {
  return Reverse("ReversePaymentCancel", transaction, answer);
}

bool KitBridge::Settlement(int slipWidth, QString* answer) {
  MPOS_RESOLVE_OR_FAIL(fn, kit::SettlementFn, "Settlement")
  AnswerBlock block;
  if (!Run("Settlement", [&] { return fn(slipWidth, &block.pointer, &block.length); })) return false;
  *answer = block.Text();
  return true;
}

#undef MPOS_RESOLVE_OR_FAIL

QString KitBridge::failureText() {
  if (!callFault_.isEmpty()) return callFault_;
  auto fn = Resolve<kit::GetLastErrorFn>("GetLastError");
  if (fn == nullptr) return QString();
  AnswerBlock block;
  if (!Run("GetLastError", [&] {
        fn(&block.pointer, &block.length);
        return true;
      }))
    return callFault_;
  return block.Text();
}

}  // namespace mpos
