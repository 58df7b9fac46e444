// Calls into the kit's bridge library. C++ exceptions and missing exports
// become the call's failure text. Each call, the load and the unload, runs
// in a kept floating-point environment: the control the kit's run time
// loads is its own. Nothing else process-wide is touched: a crash inside the
// kit reaches the host's own handlers (and those of any runtime the kit
// brings) as it would without this driver.
#include "kit_bridge.h"

#include <QLibrary>
#include <QObject>

#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "fp_environment.h"
#include "slip_format.h"
#include "variant_conversion.h"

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

QString NoMemoryForAnswerText(const char* name) {
  return QObject::tr("Not enough memory for the answer of %1").arg(QLatin1String(name));
}

}  // namespace

void NoMemoryTexts::Refresh(int generation) {
  if (generation == generation_) return;
  slip_ = QObject::tr("Not enough memory for the slip!");
  for (size_t i = 0; i < std::size(kNames); ++i) answerOf_[i] = NoMemoryForAnswerText(kNames[i]);
  generation_ = generation;
}

const QString& NoMemoryTexts::answerOf(const char* name) const {
  size_t i = 0;
  while (i + 1 < std::size(kNames) && std::strcmp(kNames[i], name) != 0) ++i;
  return answerOf_[i];
}

QString KitBridge::NoMemoryForAnswer(const char* name) const {
  return noMemory_ != nullptr ? noMemory_->answerOf(name) : NoMemoryForAnswerText(name);
}

QFunctionPointer KitExports::Find(QLibrary* library, const char* name) {
  if (library != library_) {
    library_ = library;
    found_.clear();
  }
  for (const auto& [known, address] : found_)
    if (std::strcmp(known, name) == 0) return address;
  const QFunctionPointer address = library->resolve(name);
  found_.emplace_back(name, address);
  return address;
}

template <typename Fn>
Fn KitBridge::Resolve(const char* name) {
  if (library_ == nullptr || !library_->isLoaded()) return nullptr;
  return reinterpret_cast<Fn>(exports_ != nullptr ? exports_->Find(library_, name)
                                                  : library_->resolve(name));
}

template <typename Fn>
Fn KitBridge::Require(const char* name) {
  callFault_.clear();
  Fn fn = Resolve<Fn>(name);
  if (fn == nullptr)
    callFault_ = QObject::tr("PexoPro library has no function %1").arg(QLatin1String(name));
  return fn;
}

bool KitBridge::Load(QLibrary* library) {
  const host::KeptFpEnvironment kept;
  return library->load();
}

void KitBridge::Unload(QLibrary* library) {
  const host::KeptFpEnvironment kept;
  library->unload();
}

template <typename Call>
bool KitBridge::Run(const char* name, Call&& call) {
  callFault_.clear();
  try {
    // Put back before anything else runs, a handler below included.
    const host::KeptFpEnvironment kept;
    return call();
  } catch (const std::exception& e) {
    callFault_ = QObject::tr("PexoPro library failed in %1: %2")
                     .arg(QLatin1String(name), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    callFault_ = QObject::tr("PexoPro library failed in %1").arg(QLatin1String(name));
  }
  return false;
}

template <typename Call>
KitAnswer KitBridge::RunForAnswer(const char* name, QString* answer, Call&& call, KeptOperation* kept) {
  AnswerBlock local;
  AnswerBlock& block = answers_ != nullptr ? *answers_ : local;
  char16_t* const units = block.Acquire();
  if (units == nullptr || (kept != nullptr && !kept->Reserve())) {
    callFault_ = NoMemoryForAnswer(name);
    return KitAnswer::Failed;
  }
  // However the call ends (an exception included), the block reads as
  // zeros after it: no answer is ever seen by a later call.
  const struct ResetOnExit {
    AnswerBlock& block;
    ~ResetOnExit() { block.Reset(); }
  } reset{block};
  char16_t* pointer = units;
  int length = 0;
  if (!Run(name, [&] { return call(&pointer, &length); })) return KitAnswer::Failed;
  // A length no answer can have is refused before anything is allocated.
  const AnswerSpan span = LocateAnswer(units, pointer, length);
  if (span.malformed) return KitAnswer::Malformed;
  const std::u16string_view text(span.text, span.length);
  // The kit has done the operation: it is kept before anything can fail.
  if (kept != nullptr) kept->Keep(text);
  try {
    *answer = TextOfUnits(text);
    return KitAnswer::Answered;
  } catch (const std::bad_alloc&) {
  }
  // The kit has answered, but its text does not fit in memory.
  answer->clear();
  callFault_ = NoMemoryForAnswer(name);
  return KitAnswer::NoMemory;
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

bool KitBridge::SetReaderType(int readerType, const QString& portName) {
  auto fn = Require<kit::SetReaderTypeFn>("SetReaderType");
  if (fn == nullptr) return false;
  // The port name goes without its terminator: count = length.
  const QString port = portName;
  return Run("SetReaderType", [&] {
    static const char16_t kEmpty[1] = {u'\0'};
    if (port.isEmpty()) return fn(readerType, kEmpty, 1);
    return fn(readerType, reinterpret_cast<const char16_t*>(port.utf16()), port.size());
  });
}

bool KitBridge::SetCredentials(const QString& email, const QString& password) {
  auto fn = Require<kit::SetCredentialsFn>("SetCredentials");
  if (fn == nullptr) return false;
  KitText e(email);
  KitText p(password);
  return Run("SetCredentials", [&] { return fn(e.data(), e.count(), p.data(), p.count()); });
}

bool KitBridge::OpenReader() {
  auto fn = Require<kit::ReaderFn>("OpenReader");
  if (fn == nullptr) return false;
  return Run("OpenReader", [&] { return fn(); });
}

bool KitBridge::CloseReader() {
  auto fn = Require<kit::ReaderFn>("CloseReader");
  if (fn == nullptr) return false;
  return Run("CloseReader", [&] { return fn(); });
}

bool KitBridge::DeviceTest() {
  auto fn = Require<kit::ReaderFn>("DeviceTest");
  if (fn == nullptr) return false;
  return Run("DeviceTest", [&] { return fn(); });
}

bool KitBridge::SetDescription(const QString& text) {
  auto fn = Require<kit::SetDescriptionFn>("SetDescription");
  if (fn == nullptr) return false;
  KitText t(text);
  return Run("SetDescription", [&] { return fn(t.data(), t.count()); });
}

KitAnswer KitBridge::StartPayment(double amount, QString* answer, KeptOperation* kept) {
  auto fn = Require<kit::StartPaymentFn>("StartPayment");
  if (fn == nullptr) return KitAnswer::Failed;
  return RunForAnswer(
      "StartPayment", answer,
      [&](char16_t** pointer, int* length) {
        double extra = 0;
        return fn(amount, pointer, length, &extra);
      },
      kept);
}

KitAnswer KitBridge::Reverse(const char* name, const QString& transaction, QString* answer,
                             KeptOperation* kept) {
  auto fn = Require<kit::ReversePaymentFn>(name);
  if (fn == nullptr) return KitAnswer::Failed;
  KitText t(transaction);
  return RunForAnswer(
      name, answer,
      [&](char16_t** pointer, int* length) {
        double extra = 0;
        return fn(t.count(), t.data(), length, pointer, &extra);
      },
      kept);
}

KitAnswer KitBridge::ReversePaymentReturn(const QString& transaction, QString* answer, KeptOperation* kept) {
  return Reverse("ReversePaymentReturn", transaction, answer, kept);
}

KitAnswer KitBridge::ReversePaymentCancel(const QString& transaction, QString* answer, KeptOperation* kept) {
  return Reverse("ReversePaymentCancel", transaction, answer, kept);
}

KitAnswer KitBridge::Settlement(int slipWidth, QString* answer) {
  auto fn = Require<kit::SettlementFn>("Settlement");
  if (fn == nullptr) return KitAnswer::Failed;
  return RunForAnswer("Settlement", answer, [&](char16_t** pointer, int* length) {
    return fn(slipWidth, pointer, length);
  });
}

QString KitBridge::failureText() {
  if (!callFault_.isEmpty()) return callFault_;
  auto fn = Resolve<kit::GetLastErrorFn>("GetLastError");
  if (fn == nullptr) return QString();
  QString text;
  switch (RunForAnswer("GetLastError", &text, [&](char16_t** pointer, int* length) {
    fn(pointer, length);
    return true;
  })) {
    case KitAnswer::Answered:
      return text;
    case KitAnswer::Malformed:
      return QObject::tr("Wrong answer from PexoPro library!");
    case KitAnswer::NoMemory:
    case KitAnswer::Failed:
      break;
  }
  return callFault_;
}

}  // namespace mpos
