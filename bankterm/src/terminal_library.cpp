// TerminalLibrary (terminal_library.h): every call into gate.dll, the checks
// in front of it and the error texts that come out of it.
#include "terminal_library.h"

#if defined(_WIN32)

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "slip_text.h"
#include "text_encoding.h"
#include "utf.h"

namespace bankterm {
namespace {

// The driver's error texts, in one place.
const char16_t kLoadFailed[] =
    u"Ошибка при загрузке gate.dll. Проверьте корректность пути к дистрибутиву.";
const char16_t kExportMissing[] = u"Не найдена функция call_kd_kernel.";
const char16_t kInitFailed[] = u"Ошибка при инициализации драйвера.";
const char16_t kListFailed[] = u"Ошибка при получении списка поддерживаемых функций.";
const char16_t kNotConnected[] =
    u"Перед выполнением операции необходимо вызвать функцию Подключить.";
const char16_t kBusy[] = u"В данный момент выполняется другая операция.";
const char16_t kUnsupportedHead[] = u"Операция с кодом ";
const char16_t kUnsupportedTail[] = u" не поддерживается драйвером Корданбанк.";
const char16_t kCallErrorHead[] = u"Ошибка при выполнении функции ";
const char16_t kCallErrorCode[] = u", код ошибки - ";
const char16_t kCallErrorAnswer[] = u", ответ терминала - ";
const char16_t kExceptionHead[] = u"Исключение при работе функции ";
const char16_t kNoTestHead[] = u"Тестовые операции с кодами ";
const char16_t kNoTestAnd[] = u" и ";
const char16_t kNoTestTail[] = u"не поддерживаются драйвером Корданбанк.";
const char16_t kFieldTooLongMiddle[] = u", слишком длинное значение поля ";
const char16_t kFieldTooLongLimit[] = u" (не более ";
const char16_t kFieldTooLongTail[] = u" байт).";
const char16_t kAmountRefusedMiddle[] = u", недопустимая сумма ";
const char16_t kAmountRefusedTail[] = u" (допустимо от 0 до 42949672.95).";

// Operation names as the error texts give them.
const char16_t kNameConnect[] = u"Подключить";
const char16_t kNameDisconnect[] = u"Отключить";
const char16_t kNameDeviceTest[] = u"ТестУстройства";
const char16_t kNamePay[] = u"ОплатитьПлатежнойКартой";
const char16_t kNameRefund[] = u"ВернутьПлатежПоПлатежнойКарте";
const char16_t kNameCancel[] = u"ОтменитьПлатежПоПлатежнойКарте";
const char16_t kNamePreauthorise[] = u"ПреавторизацияПоПлатежнойКарте";
const char16_t kNameFinishPreauth[] = u"ЗавершитьПреавторизациюПоПлатежнойКарте";
const char16_t kNameCancelPreauth[] = u"ОтменитьПреавторизациюПоПлатежнойКарте";
const char16_t kNameReversal[] = u"АварийнаяОтменаОперации";
const char16_t kNameSettlement[] = u"ИтогиДняПоКартам";

const char kLibraryFile[] = "gate.dll";

// Builds the text for a nonzero call result. The result is printed unsigned, so 0xFFFFFFFF reads
// 4294967295, not -1.
std::u16string CallErrorText(const char16_t* name, uint32_t result) {
  return std::u16string(kCallErrorHead) + name + kCallErrorCode + UnsignedToWideText(result) + u".";
}

std::u16string ExceptionText(const char16_t* name) {
  return std::u16string(kExceptionHead) + name + u".";
}

}  // namespace

// Keeps the text as the last error and returns false, so every refusal is written as return
// Fail(...). A success never clears the text, so it lasts until the next failure.
bool TerminalLibrary::Fail(std::u16string text) {
  ErrorMessage = std::move(text);
  return false;
}

// Replaces any earlier cut bytes with the parse result. An unreadable text gives empty cut bytes,
// and the slip is then left uncut. FetchSlip reads the bytes at each fetch.
bool TerminalLibrary::SetCutSequence(const std::string& hexText) {
  cutBytes_ = ParseCutSequence(hexText);
  return true;
}

// Frees the module through ModuleCloser and forgets everything learned while connecting. Kernel
// must be cleared because it points into the freed module; once it is null, every operation stops
// at the not-connected check.
void TerminalLibrary::ReleaseLibrary() {
  Library.reset();
  Kernel = nullptr;
  ProtocolVersion = 0;
  SupportedCodes.clear();
}

KernelOutcome TerminalLibrary::Invoke(uint32_t code, GateRequest* request, GateAnswer* answer) {
  // Busy for exactly as long as library code runs, restored on every way
  // out: a host call made from inside the library is refused while it runs.
  struct BusyScope {
    bool& busy;
    const bool before;
    explicit BusyScope(bool& flag) : busy(flag), before(flag) { busy = true; }
    ~BusyScope() { busy = before; }
  } scope(busy_);
  return CallKernelGuarded(Kernel, code, request, answer);
}

// Sets only the two block pointers, with no extended block, and reports all three outcomes. The
// returned bool covers only the all-zero case, so a caller that must tell a fault from a refusal
// reads *faulted.
bool TerminalLibrary::RawCall(uint32_t code, void* requestBlock, void* answerBlock,
                              uint32_t* result, int32_t* answerCode, bool* faulted) {
  GateRequest request{};
  request.requestBlock = requestBlock;
  GateAnswer answer{};
  answer.answerBlock = answerBlock;
  const KernelOutcome outcome = Invoke(code, &request, &answer);
  *faulted = outcome.faulted;
  *result = outcome.result;
  *answerCode = answer.answerCode;
  return !outcome.faulted && outcome.result == 0 && answer.answerCode == 0;
}

bool TerminalLibrary::Connect() {
  // Loading again frees the module whose code a running call is inside.
  if (busy_) return Fail(kBusy);
  try {
    // The folder is UTF-8 from the host: load by its wide form so that a
    // folder with Cyrillic letters works whatever the ANSI code page is; a
    // full folder path also lets the library find its own neighbours.
    const std::u16string path = host::FromUtf8(DistribPath + kLibraryFile);
    // A drive path such as C:\dist\gate.dll (':' at index 1, '\' at 2) or a UNC path starting "\\"
    // counts as absolute. Only such a path gets the altered search order; any other loads with the
    // default search.
    const bool absolute = (path.size() > 2 && path[1] == u':' && path[2] == u'\\') ||
                          (path.size() > 1 && path[0] == u'\\' && path[1] == u'\\');
    const DWORD flags = absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    HMODULE module = LoadLibraryGuarded(reinterpret_cast<const wchar_t*>(path.c_str()), flags);
    if (module == nullptr) return Fail(kLoadFailed);
    // From here the handle owns the module, and replacing it frees any module an earlier Connect
    // left. Later refusals leave it loaded.
    Library.reset(module);

    Kernel = reinterpret_cast<CallKdKernel*>(
        reinterpret_cast<void*>(GetProcAddress(Library.get(), kKernelExport)));
    // The library stays loaded but unbound. Disconnect then reports not connected and does not
    // free it.
    if (Kernel == nullptr) return Fail(kExportMissing);
    // Kernel stays set when initialisation or the list is refused, so a later Disconnect still
    // sends the close code and releases the library.
    if (!InitKernel()) return Fail(kInitFailed);
    if (!LoadSupportedCodes()) return Fail(kListFailed);
    return true;
  } catch (...) {
    // Faults inside InitKernel and LoadSupportedCodes arrive here as thrown errors. Unlike a plain
    // refusal, they release the library, so the driver ends unbound with the exception text.
    ReleaseLibrary();
    return Fail(ExceptionText(kNameConnect));
  }
}

bool TerminalLibrary::InitKernel() {
  if (Kernel == nullptr) return false;
  // The initialise word goes in the first four bytes; the rest of the block stays zero.
  unsigned char request[kInitialiseBlockSize] = {};
  PutUint32(request, kInitialiseRequest);
  unsigned char answer[kInitialiseBlockSize] = {};
  uint32_t result = 0;
  int32_t answerCode = 0;
  bool faulted = false;
  const bool ok = RawCall(kCodeInitialise, request, answer, &result, &answerCode, &faulted);
  // Thrown rather than returned, so Connect's catch reports the exception text instead of the
  // init-failed one.
  if (faulted) throw std::runtime_error("initialise");
  if (!ok) return false;
  // The version only decides later whether the newer device test is added to the supported codes.
  ProtocolVersion = static_cast<int16_t>(ProtocolVersionOf(GetUint32(answer)));
  return true;
}

bool TerminalLibrary::LoadSupportedCodes() {
  uint32_t result = 0;
  int32_t answerCode = 0;
  bool faulted = false;
  unsigned char countCell[4] = {};
  const bool counted = RawCall(kCodeSupportedCount, nullptr, countCell, &result, &answerCode, &faulted);
  if (faulted) throw std::runtime_error("count");
  const uint32_t count = GetUint32(countCell);
  // A zero count counts as a failed list, just as a refused count call does.
  if (!counted || count == 0) return false;
  // A count the process cannot hold is a failed list, not a short buffer.
  if (count > SIZE_MAX / kSupportedEntrySize) return false;
  std::vector<unsigned char> list;
  try {
    list.assign(static_cast<size_t>(count) * kSupportedEntrySize, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The answer block passed is a cell holding the buffer's address, not the buffer itself. The
  // count call, by contrast, passes the cell that receives the number.
  void* listCell = list.data();
  const bool listed = RawCall(kCodeSupportedList, nullptr, &listCell, &result, &answerCode, &faulted);
  if (faulted) throw std::runtime_error("list");
  if (!listed) return false;
  // Each entry's first four bytes are read as a code; a code listed twice is kept once.
  for (uint32_t i = 0; i < count; ++i) SupportedCodes.insert(GetUint32(&list[i * kSupportedEntrySize]));
  // From this protocol on, the newer test is supported even when the list leaves it out. An older
  // protocol that lists it also gets it.
  if (ProtocolVersion >= kProtocolWithNewDeviceTest) SupportedCodes.insert(kCodeDeviceTestNew);
  return true;
}

bool TerminalLibrary::Disconnect() {
  // Freeing the library under a running call would pull its code away.
  if (busy_) return Fail(kBusy);
  if (Kernel == nullptr) return Fail(kNotConnected);
  uint32_t result = 0;
  int32_t answerCode = 0;
  bool faulted = false;
  // The close outcome is not checked here. Judge turns it into the result and may ask for a
  // refusal text with one more call before the library goes.
  RawCall(kCodeClose, nullptr, nullptr, &result, &answerCode, &faulted);
  const bool success = Judge(kNameDisconnect, faulted, result, answerCode);
  // Released whatever Judge decided, so a fault or refusal while closing still leaves the driver
  // unbound.
  ReleaseLibrary();
  return success;
}

bool TerminalLibrary::CallKernel(uint32_t code, const char16_t* name, void* requestBlock,
                                 void* answerBlock, void* extendedBlock) {
  // The checks run in this order: not connected, then busy, then unsupported. Each stops before
  // anything is sent.
  if (Kernel == nullptr) return Fail(kNotConnected);
  if (busy_) return Fail(kBusy);
  if (!IsSupported(code))
    return Fail(kUnsupportedHead + IntToWideText(static_cast<int32_t>(code)) + kUnsupportedTail);
  GateRequest request{};
  request.extendedBlock = extendedBlock;
  request.requestBlock = requestBlock;
  GateAnswer answer{};
  answer.answerBlock = answerBlock;
  const KernelOutcome outcome = Invoke(code, &request, &answer);
  return Judge(name, outcome.faulted, outcome.result, answer.answerCode);
}

bool TerminalLibrary::Judge(const char16_t* name, bool faulted, uint32_t result,
                            int32_t answerCode) {
  // A fault wins over any result, and a call result wins over the terminal's answer code.
  if (faulted) return Fail(ExceptionText(name));
  if (result != 0) return Fail(CallErrorText(name, result));
  if (answerCode == 0) return true;
  std::u16string said;
  // A fault while the refusal's text is asked for is a fault in the call.
  if (!AnswerCodeText(answerCode, &said)) return Fail(ExceptionText(name));
  // A refusal whose text is empty still gets the answer form, ending "- .".
  return Fail(std::u16string(kCallErrorHead) + name + kCallErrorAnswer + said + u".");
}

bool TerminalLibrary::AnswerCodeText(int32_t answerCode, std::u16string* text) {
  text->clear();
  // Unbound: success with an empty text, and no call is made.
  if (Kernel == nullptr) return true;
  unsigned char request[4] = {};
  // A negative answer code goes out as its 32-bit pattern, e.g. -3 as 0xFFFFFFFD.
  PutUint32(request, static_cast<uint32_t>(answerCode));
  unsigned char block[kAnswerTextSize] = {};
  uint32_t result = 0;
  int32_t code = 0;
  bool faulted = false;
  // A refused text call leaves the text empty but still returns true. Only a fault makes Judge
  // report the exception text instead.
  if (RawCall(kCodeAnswerText, request, block, &result, &code, &faulted))
    *text = DecodeText(FieldText(block, sizeof block), kWindows1251);
  return !faulted;
}

// Always returns true. When the length or text call fails, the text the caller passed in stays and
// is still cleaned.
bool TerminalLibrary::FetchSlip(std::string& slipText) {
  if (Kernel != nullptr) {
    uint32_t result = 0;
    int32_t answerCode = 0;
    bool faulted = false;
    unsigned char lengthCell[4] = {};
    if (RawCall(kCodeSlipLength, nullptr, lengthCell, &result, &answerCode, &faulted)) {
      const uint32_t length = GetUint32(lengthCell);
      std::vector<char> buffer;
      // A length whose buffer cannot be had leaves the slip as it was.
      if (static_cast<uint64_t>(length) + 1 <= SIZE_MAX) {
        try {
          // One byte more than the length, for the terminator written after the call.
          buffer.assign(static_cast<size_t>(length) + 1, 0);
        } catch (const std::bad_alloc&) {
          buffer.clear();
        }
      }
      if (!buffer.empty()) {
        void* textCell = buffer.data();
        // As with the supported list, the answer block is a cell holding the buffer's address.
        if (RawCall(kCodeSlipText, nullptr, &textCell, &result, &answerCode, &faulted)) {
          // Terminated here, so a library that fills all length bytes still gives a C string.
          // Taking data() stops at the first zero byte, so anything after an embedded zero is
          // dropped.
          buffer[length] = 0;
          slipText = buffer.data();
        }
      }
    }
  }
  // Runs on every path, so a kept old text is cleaned again with the current cut bytes.
  CleanSlip(slipText, cutBytes_);
  return true;
}

bool TerminalLibrary::RunCardOperation(uint32_t code, const char16_t* name, OperationRecord& record) {
  // An amount block A cannot hold exactly is refused, never sent as another.
  const std::optional<uint32_t> kopecks = KopecksOf(record.PaymentAmount);
  if (!kopecks) {
    return Fail(std::u16string(kCallErrorHead) + name + kAmountRefusedMiddle +
                AmountToWideText(record.PaymentAmount) + kAmountRefusedTail);
  }
  CardRequestFields fields;
  fields.kopecks = *kopecks;
  fields.cardNumber = record.CardNumber;
  fields.rrn = record.RrnCode;
  fields.authCode = record.AuthCode;
  fields.department = record.DepartmentNumber;
  BlockA blockA;
  BlockB blockB;
  const FieldTooLong tooLong = BuildCardBlocks(code, fields, &blockA, &blockB);
  // Checked before any call, so nothing is sent and the record keeps the host's values. For
  // example, a 20-digit card number against its 19-byte limit is refused here.
  if (tooLong.field != nullptr) {
    return Fail(std::u16string(kCallErrorHead) + name + kFieldTooLongMiddle +
                host::FromUtf8(tooLong.field) + kFieldTooLongLimit +
                UnsignedToWideText(static_cast<uint32_t>(tooLong.limit)) + kFieldTooLongTail);
  }
  CardAnswerBlock answer{};
  // On failure the record and lastRecord_ are untouched, so a refused operation never replaces the
  // one an emergency reversal repeats.
  if (!CallKernel(code, name, blockA.data(), answer.data(), blockB.data())) return false;

  const CardAnswerFields fieldsBack = ParseCardAnswer(answer);
  // For example, 4276380012345678 comes back as 427638***5678, which is the form a later reversal
  // sends.
  record.CardNumber = MaskCardNumber(fieldsBack.cardNumber);
  // The receipt number is printed unsigned: 4294967295 stays 4294967295.
  record.ReceiptNumber = UnsignedToText(fieldsBack.receiptNumber);
  record.RrnCode = fieldsBack.rrn;
  record.AuthCode = fieldsBack.authCode;
  // Its result is ignored: once the terminal has accepted the operation, a failed slip fetch
  // cannot make it fail.
  FetchSlip(record.SlipText);
  // The stored record holds the answered values and the department sent, ready for
  // EmergencyReversal.
  lastRecord_ = record;
  return true;
}

bool TerminalLibrary::Pay(OperationRecord& r) { return RunCardOperation(kCodePayment, kNamePay, r); }
bool TerminalLibrary::Refund(OperationRecord& r) { return RunCardOperation(kCodeRefund, kNameRefund, r); }
bool TerminalLibrary::Cancel(OperationRecord& r) { return RunCardOperation(kCodeCancel, kNameCancel, r); }
bool TerminalLibrary::Preauthorise(OperationRecord& r) {
  return RunCardOperation(kCodePreauthorise, kNamePreauthorise, r);
}
bool TerminalLibrary::FinishPreauthorisation(OperationRecord& r) {
  return RunCardOperation(kCodePreauthFinish, kNameFinishPreauth, r);
}
bool TerminalLibrary::CancelPreauthorisation(OperationRecord& r) {
  // The amount is set to 0 before it is read, so any host amount, even one that is no number,
  // sends 0 kopecks with the finish code.
  r.PaymentAmount = 0;
  return RunCardOperation(kCodePreauthFinish, kNameCancelPreauth, r);
}
bool TerminalLibrary::EmergencyReversal() {
  // The reversal of the last accepted operation always goes out: answered
  // texts that fill their answer fields are cut to what block B holds. The
  // reversal's own answer then becomes the last record.
  OperationRecord reversal = lastRecord_;
  // CutToField keeps what fits block B, e.g. a 13-byte RRN becomes its first 12 bytes, so
  // BuildCardBlocks does not refuse the reversal.
  reversal.CardNumber = CutToField(reversal.CardNumber, kBlockBCardSize);
  reversal.RrnCode = CutToField(reversal.RrnCode, kBlockBRrnSize);
  reversal.AuthCode = CutToField(reversal.AuthCode, kBlockBAuthSize);
  // Sent with the cancel code; on success RunCardOperation stores this reversal as the new last
  // record.
  return RunCardOperation(kCodeCancel, kNameReversal, reversal);
}

bool TerminalLibrary::TestDevice() {
  if (IsSupported(kCodeDeviceTestNew)) {
    unsigned char request[kDeviceTestNewRequestSize] = {};
    unsigned char answer[kDeviceTestNewAnswerSize] = {};
    return CallKernel(kCodeDeviceTestNew, kNameDeviceTest, request, answer);
  }
  if (IsSupported(kCodeDeviceTest)) {
    unsigned char request[kDeviceTestRequestSize] = {};
    unsigned char answer[kDeviceTestAnswerSize] = {};
    return CallKernel(kCodeDeviceTest, kNameDeviceTest, request, answer);
  }
  // Also reached when unbound, since the supported codes are then empty and neither test is found.
  return Fail(kNoTestHead + IntToWideText(kCodeDeviceTestNew) + kNoTestAnd +
              IntToWideText(kCodeDeviceTest) + kNoTestTail);
}

bool TerminalLibrary::Settlement(std::string& slipText) {
  unsigned char request[4] = {};
  PutUint32(request, static_cast<uint32_t>(kSettlementRequest));
  unsigned char answer[kSettlementAnswerSize] = {};
  // On failure the caller's slip is not fetched or cleaned here.
  if (!CallKernel(kCodeSettlement, kNameSettlement, request, answer)) return false;
  FetchSlip(slipText);
  return true;
}

}  // namespace bankterm

#endif
