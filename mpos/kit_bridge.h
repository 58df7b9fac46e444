// The kit's bridge library (PexoWrapperX64.dll): its exports, declared once
// here, and KitBridge, which calls them by name on a loaded library. Each
// call looks its export up when it is made, in the owner's table of exports
// already found when it gives one. A kit function that is missing
// or that throws a C++ exception counts as a failed call whose failure text
// says so; otherwise the failure text is the kit's own last-error text. A
// crash inside the kit is the host's to handle: no signal handler is
// installed here. Whatever floating-point control the kit loads (at load,
// in any call, at unload) stays with the kit: its caller's comes back when
// the call ends, so it reaches neither the driver's arithmetic nor the host.
#pragma once

#include <QString>

#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_block.h"
#include "kept_operation.h"

class QLibrary;

namespace mpos {

// The kit files carried in the resource bundle under ":/dll/SDK/", in
// their fixed order, and the marker written after all of them.
inline constexpr const char* kKitFileNames[] = {
    "Pexo.Api.dll",     "Pexo.Core.dll",   "Pexo.Crypto.dll",  "Pexo.Devices.dll",
    "Pexo.Net.dll",     "Pexo.Readers.dll", "Pexo.Serial.dll", "Pexo.Ui.dll",
    "PexoNative.dll",   "PexoWrapper.dll", "PexoWrapperX64.dll",
};
inline constexpr const char* kKitBridgeFile = "PexoWrapperX64.dll";
inline constexpr const char* kKitMarkerFile = "ResVersion155.txt";

// The kit's exports. Texts are UTF-16 with a zero unit after them; the
// count is the text's length + 1. Answers come as a pointer to a block the
// driver supplies and a length in characters.
namespace kit {
using SetPathFn = bool (*)(const char16_t* folder, int count);
using InitFn = bool (*)();
using SetReaderTypeFn = bool (*)(int readerType, const char16_t* portName, int count);
using SetCredentialsFn = bool (*)(const char16_t* email, int emailCount, const char16_t* password,
                                  int passwordCount);
using ReaderFn = bool (*)();  // OpenReader, CloseReader, DeviceTest
using SetDescriptionFn = bool (*)(const char16_t* text, int count);
using StartPaymentFn = bool (*)(double amount, char16_t** answer, int* length, double* extra);
using ReversePaymentFn = bool (*)(int count, const char16_t* transaction, int* length,
                                  char16_t** answer, double* extra);
using SettlementFn = bool (*)(int slipWidth, char16_t** answer, int* length);
using GetLastErrorFn = bool (*)(char16_t** text, int* length);
}  // namespace kit

// How a kit call that answers with a text went.
enum class KitAnswer {
  Failed,     // the kit answered false, or the call itself failed
  Malformed,  // the kit answered true with a text longer than its block
  NoMemory,   // the kit answered true, and memory ran out while its text was read
  Answered,
};

// The texts of a failure for want of memory, made while memory is there, so
// that failing with one of them takes no allocation: the host gets its code
// and text even when memory stays exhausted. Made again when the
// translation changed (Refresh with another generation).
class NoMemoryTexts {
 public:
  // generation: the translation in force; the texts are made unless they
  // were made under it.
  void Refresh(int generation);
  // "Not enough memory for the slip!"
  const QString& slip() const { return slip_; }
  // "Not enough memory for the answer of <name>", name one of the kit
  // functions that answer into the block.
  const QString& answerOf(const char* name) const;

 private:
  static constexpr const char* kNames[] = {"StartPayment", "ReversePaymentReturn", "ReversePaymentCancel",
                                           "Settlement", "GetLastError"};
  int generation_ = -1;
  QString slip_;
  QString answerOf_[std::size(kNames)];
};

// The exports of one loaded library already looked up, so that each is
// looked up once while the library stays loaded. Forgets them all when
// asked for another library.
class KitExports {
 public:
  QFunctionPointer Find(QLibrary* library, const char* name);

 private:
  QLibrary* library_ = nullptr;
  std::vector<std::pair<const char*, QFunctionPointer>> found_;  // missing ones too
};

class KitBridge {
 public:
  // library: loaded (or null, then every call fails). answers: the block
  // the kit's answers are written into, exports: the exports found, and
  // noMemory: the texts of a failure for want of memory, all owned by the
  // caller and reused by every bridge it makes (null for the start-up
  // calls, which answer nothing and run once).
  KitBridge(QLibrary* library, AnswerBlock* answers, KitExports* exports = nullptr,
            const NoMemoryTexts* noMemory = nullptr)
      : library_(library), answers_(answers), exports_(exports), noMemory_(noMemory) {}

  // Loads and unloads the library, which runs its start and end code.
  static bool Load(QLibrary* library);
  static void Unload(QLibrary* library);

  // Start-up calls; their answers are not used.
  void SetPath(const QString& folder);
  void Init();

  bool SetReaderType(int readerType, const QString& portName);
  bool SetCredentials(const QString& email, const QString& password);
  bool OpenReader();
  bool CloseReader();
  bool DeviceTest();
  bool SetDescription(const QString& text);
  // An operation's answer. When kept is given, its room is reserved before
  // the kit is called (the call fails when memory is short for it), and the
  // moment the kit has answered, before anything is allocated, it keeps the
  // operation from the answer's head (or is left empty for an answer of too
  // few fields). NoMemory: the operation has been done and *answer is empty.
  KitAnswer StartPayment(double amount, QString* answer, KeptOperation* kept);
  KitAnswer ReversePaymentReturn(const QString& transaction, QString* answer, KeptOperation* kept);
  KitAnswer ReversePaymentCancel(const QString& transaction, QString* answer, KeptOperation* kept);
  KitAnswer Settlement(int slipWidth, QString* answer);

  // Why the last call failed: the kit's GetLastError text, or what went
  // wrong with the call itself.
  QString failureText();

 private:
  template <typename Fn>
  Fn Resolve(const char* name);
  // Resolve, and when the export is missing, the failure text says so.
  template <typename Fn>
  Fn Require(const char* name);
  template <typename Call>
  bool Run(const char* name, Call&& call);
  // Runs a call that answers into the block: call(&pointer, &length); the
  // operation goes into kept (if given) before its answer is read.
  template <typename Call>
  KitAnswer RunForAnswer(const char* name, QString* answer, Call&& call, KeptOperation* kept = nullptr);
  KitAnswer Reverse(const char* name, const QString& transaction, QString* answer, KeptOperation* kept);
  // The text of a failure for want of memory for the answer of name.
  QString NoMemoryForAnswer(const char* name) const;

  QLibrary* library_;
  AnswerBlock* answers_;
  KitExports* exports_;
  const NoMemoryTexts* noMemory_;
  QString callFault_;  // set when the call itself failed
};

}  // namespace mpos
