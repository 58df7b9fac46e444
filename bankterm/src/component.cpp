// The bank-terminal component (component.h): slot answers, the dispatch of
// the nineteen contract methods, the settings and the host-value helpers.
#include "component.h"

#if defined(_WIN32)

#include <windows.h>

#include <cwchar>
#include <limits>
#include <optional>

#include "acquiring_contract.h"
#include "fp_environment.h"
#include "host_variant.h"
#include "text_encoding.h"
#include "text_helpers.h"
#include "utf.h"

namespace bankterm {
namespace {

// GetVersion hands this to the host through ToHostText. If the host's memory manager gives no
// block, the call answers false with a null text.
const char16_t kVersion[] = u"1.0.2.2";
// GetDescription writes this into its interface-revision output as an int32.
constexpr int32_t kInterfaceRevision = 2001;
// Init asks the host connection for an event queue of this depth, and Init's result is that
// request's answer.
constexpr HostLong kEventQueueDepth = 4096;
// SetLocale compares the primary language of the thread's locale with this value to choose between
// kRussian and kEnglish.
constexpr LANGID kRussianPrimaryLanguage = 0x19;

// The texts that follow the host's locale: description and settings.
struct LanguageTexts {
  // GetDescription uses name and description. SettingsXml uses each caption/description pair
  // below, one pair per setting key.
  const char16_t* name;
  const char16_t* description;
  const char16_t* pageCaption;
  const char16_t* groupCaption;
  const char16_t* distribCaption;
  const char16_t* distribDescription;
  const char16_t* cutCaption;
  const char16_t* cutDescription;
  const char16_t* departmentCaption;
  const char16_t* departmentDescription;
  const char16_t* printCaption;
  const char16_t* printDescription;
};

// Used whenever RussianTexts is false, which is also the state before SetLocale has run.
const LanguageTexts kEnglish = {
    u"Zemvo: Kordanbank acquiring terminal driver",
    u"Driver for performing payment operations on Kordanbank acquiring terminals",
    u"Parameters",
    u"Connection parameters",
    u"Distributive path",
    u"Path to folder, containing library gate.dll",
    u"Partial cut sequence",
    u"Partial cut symbol sewuence in hexadecimal format",
    u"Department number",
    u"Department for all operations. 0 - first department, -1 - select from menu for every operation",
    u"Print slip on terminal",
    u"Terminal will print documents on it's own printer",
};

// ParameterXml escapes nothing, so the entities already in one description reach the settings XML
// exactly as written here.
const LanguageTexts kRussian = {
    u"Земво: Драйвер эквайрингового терминала Корданбанк",
    u"Драйвер для проведения платежных операций на эквайринговых терминалах Корданбанк",
    u"Параметры",
    u"Параметры подключения",
    u"Путь к дистрибутиву",
    u"Путь к папке, содержащей библиотеку gate.dll",
    u"Последовательность частичного отреза",
    u"Строка из шестнадцатеричных кодов символов, параметр &quot;Последовальность в конце чека&quot; в tlv",
    u"Номер отдела",
    u"Номер отдела, по которому будут проводиться операции. 0 - первый отдел, -1 - выбор из меню при каждой операции",
    u"Печать документов на терминале",
    u"Определяет, будет ли терминал самостоятельно печатает квитанции на своем принтере для операций",
};

// Setting keys.
const char16_t kKeyDistribPath[] = u"DistribPath";
// SetParameter compares against these keys and SettingsXml writes them as Name attributes, so both
// sides share one spelling. kKeyEquipmentType is accepted by SetParameter but never listed in the
// XML.
const char16_t kKeyCutSequence[] = u"CutSequence";
const char16_t kKeyDepartment[] = u"Department";
const char16_t kKeyPrintSlip[] = u"PrintSlipOnTerminal";
const char16_t kKeyEquipmentType[] = u"EquipmentType";

// Both columns are filled from the contract table, so index i names method i in either language.
// FindMethod and GetMethodName rely on this shared numbering.
struct MethodTables {
  const HostChar* english[host::kContractMethodCount];
  const HostChar* russian[host::kContractMethodCount];
  MethodTables() {
    for (int i = 0; i < host::kContractMethodCount; ++i) {
      english[i] = host::kContractMethods[i].englishName;
      russian[i] = host::kContractMethods[i].russianName;
    }
  }
};

// A function-local static is built on the first call and shared by every component afterwards. C++
// makes its initialisation thread-safe.
const MethodTables& Methods() {
  static const MethodTables tables;
  return tables;
}

// Range check for method numbers coming from the host. With nineteen methods, 0 to 18 pass, while
// -1 (FindMethod's miss) and 19 fail.
bool ValidMethod(HostLong method) { return method >= 0 && method < host::kContractMethodCount; }

// One parameter element; the texts go in exactly as they stand.
std::u16string ParameterXml(const char16_t* name, const char16_t* caption,
                            const char16_t* description, const char16_t* type,
                            const char16_t* defaultValue) {
  return std::u16string(u"<Parameter Name=\"") + name + u"\" Caption=\"" + caption +
         u"\" Description=\"" + description + u"\" TypeValue=\"" + type + u"\" DefaultValue=\"" +
         defaultValue + u"\"></Parameter>";
}

}  // namespace

// Only a value of kind VariantWideText is read. Any other kind leaves *text untouched and answers
// false, so callers that ignore the result keep their empty string.
bool GetWideParam(const HostVariant& value, std::u16string* text) {
  if (value.vt != VariantWideText) return false;
  *text = host::WideTextUpToZero(value);
  return true;
}

// Reads the wide text and re-encodes it as UTF-8. On a non-text value it fails like GetWideParam
// and leaves *text untouched.
bool GetUtf8Param(const HostVariant& value, std::string* text) {
  std::u16string wide;
  if (!GetWideParam(value, &wide)) return false;
  *text = EncodeText(wide, kUtf8);
  return true;
}

KordanAcquiringTerminalNative::KordanAcquiringTerminalNative(std::u16string extensionName)
    : ExtensionName(std::move(extensionName)) {}

bool KordanAcquiringTerminalNative::Init(IAddInDefBase* connection) {
  // The guard lives for the whole slot, so the body runs under the known floating-point
  // environment and the host's environment is restored when it is destroyed.
  const host::KnownFpEnvironment known;
  // Stored before the null check, so a null connection replaces an earlier one.
  HostConnection = connection;
  if (connection == nullptr) return false;
  return connection->SetEventQueueDepth(kEventQueueDepth);
}

bool KordanAcquiringTerminalNative::AttachMemoryManager(IMemoryManager* memory) {
  const host::KnownFpEnvironment known;
  HostMemory = memory;
  return memory != nullptr;
}

bool KordanAcquiringTerminalNative::RegisterExtensionAs(HostChar** extensionName) {
  const host::KnownFpEnvironment known;
  if (extensionName == nullptr) return false;
  *extensionName = host::AllocateHostText(HostMemory, ExtensionName);
  return *extensionName != nullptr;
}

// Answers a constant, so it runs without the floating-point guard.
HostLong KordanAcquiringTerminalNative::GetNMethods() { return host::kContractMethodCount; }

HostLong KordanAcquiringTerminalNative::FindMethod(const HostChar* name) {
  const host::KnownFpEnvironment known;
  if (name == nullptr) return -1;
  // English names are tried first, then Russian. A name in neither table gives -1.
  const HostLong english = host::FindName(Methods().english, name, host::kContractMethodCount);
  if (english >= 0) return english;
  return host::FindName(Methods().russian, name, host::kContractMethodCount);
}

const HostChar* KordanAcquiringTerminalNative::GetMethodName(HostLong method, HostLong alias) {
  const host::KnownFpEnvironment known;
  if (!ValidMethod(method)) return nullptr;
  const HostChar* name = nullptr;
  // alias 0 selects the English name and alias 1 the Russian one. Any other alias returns null.
  if (alias == 0) name = Methods().english[method];
  if (alias == 1) name = Methods().russian[method];
  if (name == nullptr) return nullptr;
  // Every call allocates a fresh block, which belongs to the host.
  return host::AllocateHostText(HostMemory, name);
}

HostLong KordanAcquiringTerminalNative::GetNParams(HostLong method) {
  const host::KnownFpEnvironment known;
  // A method number out of range reports 0 parameters.
  if (!ValidMethod(method)) return 0;
  return host::kContractMethods[method].paramCount;
}

bool KordanAcquiringTerminalNative::GetParamDefValue(HostLong, HostLong, HostVariant* value) {
  const host::KnownFpEnvironment known;
  // No parameter has a default: the value is marked empty and the answer is false.
  if (value != nullptr) value->vt = VariantEmpty;
  return false;
}

void KordanAcquiringTerminalNative::SetLocale(const HostChar* locale) {
  const host::KnownFpEnvironment known;
  // The host's locale text only sets the component's own run-time locale. The choice of texts on
  // the next line follows the thread's locale instead.
  if (locale != nullptr) RunTimeLocale.Set(host::ToUtf8(host::TextOf(locale)));
  RussianTexts = PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())) == kRussianPrimaryLanguage;
}

bool KordanAcquiringTerminalNative::CallAsFunc(HostLong method, HostVariant* result,
                                               HostVariant* params, HostLong count) {
  const host::KnownFpEnvironment known;
  if (!ValidMethod(method) || result == nullptr) return false;
  // A shorter array than the method declares is refused: reading or writing
  // the missing positions would go past the host's array.
  const int declared = host::kContractMethods[method].paramCount;
  // Example: a method declaring 5 parameters called with count 3 is refused. A method declaring 0
  // accepts a null array.
  if (declared > 0 && (params == nullptr || count < declared)) return false;
  try {
    // Any exception from the dispatch or the terminal library becomes false here, so nothing is
    // thrown to the host.
    return Dispatch(static_cast<int>(method), result, params);
  } catch (...) {
    return false;
  }
}

bool KordanAcquiringTerminalNative::ToHostText(HostVariant* value, const std::u16string& text) {
  if (host::SetHostText(HostMemory, value, text)) return true;
  host::ClearVariant(value);
  value->vt = VariantWideText;  // no block: a null text of length 0
  return false;
}

// CallAsFunc has already checked that p holds at least the declared number of values, so the fixed
// indices below stay inside the host's array.
bool KordanAcquiringTerminalNative::Dispatch(int method, HostVariant* result, HostVariant* p) {
  switch (method) {
    case host::kGetVersion:
      // Without a block the result is a null text and the call answers false.
      return ToHostText(result, kVersion);
    case host::kGetDescription:
      host::SetBool(result, GetDescription(p));
      return true;
    case host::kGetLastError:
      // The error text goes back through the first parameter, and the function's own result is
      // always 0.
      ToHostText(&p[0], LastErrorText);
      host::SetInt32(result, 0);
      return true;
    case host::kGetParameters:
      // The settings XML is returned through the first parameter. The answer is true even when no
      // block was obtained for it.
      ToHostText(&p[0], SettingsXml());
      host::SetBool(result, true);
      return true;
    case host::kSetParameter: {
      result->vt = VariantBool;
      host::SetBool(result, SetParameter(p));
      return true;
    }
    case host::kOpen:
      host::SetBool(result, Open(p));
      return true;
    case host::kClose: {
      // On failure, the terminal's message becomes LastErrorText for a later GetLastError.
      const bool ok = Terminal.Disconnect();
      if (!ok) TakeTerminalError();
      host::SetBool(result, ok);
      return true;
    }
    case host::kDeviceTest:
      host::SetBool(result, DeviceTest(p));
      return true;
    case host::kGetAdditionalActions:
      // The list of additional actions is empty.
      ToHostText(&p[0], u"");
      host::SetBool(result, true);
      return true;
    case host::kPayByPaymentCard:
    case host::kReturnPaymentByPaymentCard:
    case host::kCancelPaymentByPaymentCard:
    case host::kAuthorisationByPaymentCard:
    case host::kAuthConfirmationByPaymentCard:
    case host::kCancelAuthorisationByPaymentCard:
      // All six card methods share one path, and CardOperation's switch selects the terminal call.
      host::SetBool(result, CardOperation(method, p));
      return true;
    case host::kEmergencyReversal: {
      std::u16string deviceId;
      GetWideParam(p[0], &deviceId);  // not used: one device per component
      const bool ok = Terminal.EmergencyReversal();
      if (!ok) TakeTerminalError();
      host::SetBool(result, ok);
      return true;
    }
    case host::kSettlement:
      host::SetBool(result, Settlement(p));
      return true;
    case host::kPrintSlipOnTerminal: {
      // Answers the setting last stored under PrintSlipOnTerminal without asking the terminal. It
      // is false until SetParameter sets it.
      const bool print = Terminal.PrintSlipOnTerminal;
      if (!print) TakeTerminalError();
      host::SetBool(result, print);
      return true;
    }
    default:  // DoAdditionalAction: no actions, no handler
      return false;
  }
}

bool KordanAcquiringTerminalNative::GetDescription(HostVariant* p) {
  const LanguageTexts& t = RussianTexts ? kRussian : kEnglish;
  // Seven outputs are written at the contract's description positions. The call answers true even
  // if a text got no block.
  ToHostText(&p[host::kDescName], t.name);
  ToHostText(&p[host::kDescDescription], t.description);
  ToHostText(&p[host::kDescEquipmentType], host::kEquipmentType);
  host::SetInt32(&p[host::kDescInterfaceRevision], kInterfaceRevision);
  host::SetBool(&p[host::kDescIntegrationLibrary], true);
  host::SetBool(&p[host::kDescMainDriverInstalled], true);
  ToHostText(&p[host::kDescDownloadUrl], u"");
  return true;
}

std::u16string KordanAcquiringTerminalNative::SettingsXml() const {
  const LanguageTexts& t = RussianTexts ? kRussian : kEnglish;
  std::u16string xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  // One page holding one group with the four settings, in the order folder, cut sequence,
  // department, print slip.
  xml += u"<Settings><Page Caption=\"";
  xml += t.pageCaption;
  xml += u"\"><Group Caption=\"";
  xml += t.groupCaption;
  xml += u"\">";
  xml += ParameterXml(kKeyDistribPath, t.distribCaption, t.distribDescription, u"String",
                      u"C:\\KORDANBANK\\MORELL\\");
  xml += ParameterXml(kKeyCutSequence, t.cutCaption, t.cutDescription, u"String", u"22");
  xml += ParameterXml(kKeyDepartment, t.departmentCaption, t.departmentDescription, u"Number", u"0");
  xml += ParameterXml(kKeyPrintSlip, t.printCaption, t.printDescription, u"Boolean", u"false");
  xml += u"</Group></Page></Settings>";
  return xml;
}

// True when the value was taken: the key is known and the value has a kind
// that key takes (EquipmentType is accepted and ignored).
bool KordanAcquiringTerminalNative::SetParameter(HostVariant* p) {
  std::u16string name;
  // An unreadable key leaves name empty, which matches no key, so the call answers false.
  GetWideParam(p[0], &name);
  const HostVariant& value = p[1];
  if (name == kKeyDistribPath) {
    std::string folder;
    if (!GetUtf8Param(value, &folder)) return false;
    // Example: "C:\Dist" is stored as "C:\Dist\". An empty value stays empty.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    Terminal.DistribPath = folder;
    return true;
  }
  if (name == kKeyCutSequence) {
    std::string hex;
    if (!GetUtf8Param(value, &hex)) return false;
    // TerminalLibrary decides whether the hex text is valid, and its answer is the call's answer.
    return Terminal.SetCutSequence(hex);
  }
  if (name == kKeyDepartment) {
    // Any number, truncated toward zero, that an int32 holds.
    const std::optional<double> d = host::NumberOf(value);
    // The bounds sit one past the int32 limits, so truncation stays in range. Example: -1.5
    // becomes -1, 2147483647.9 becomes 2147483647, and 2147483648.0 is refused. NaN fails both
    // comparisons and is refused too.
    if (!d || !(*d > -2147483649.0 && *d < 2147483648.0)) return false;
    Department = static_cast<int32_t>(*d);
    return true;
  }
  if (name == kKeyPrintSlip) {
    // Only a Boolean value is accepted; a number such as 1 is refused.
    if (value.vt != VariantBool) return false;
    Terminal.PrintSlipOnTerminal = host::BoolOf(value);
    return true;
  }
  // An unknown key answers false. EquipmentType answers true without storing anything.
  return name == kKeyEquipmentType;
}

bool KordanAcquiringTerminalNative::Open(HostVariant* p) {
  // The counter advances on every Open, even when connecting fails, so each call yields a new
  // device id.
  ++OpenCount;
  wchar_t digits[16] = {};
  // Written in hexadecimal. Example: the 3rd Open gives "3" and the 26th gives "1a", so the id
  // becomes ExtensionName + "#1a".
  swprintf(digits, 16, L"%x", static_cast<unsigned>(OpenCount));
  // The cast relies on wchar_t being 16 bits on Windows. The id is written before Connect, so the
  // host receives it even when Open fails.
  ToHostText(&p[0], ExtensionName + u"#" + reinterpret_cast<const char16_t*>(digits));
  const bool ok = Terminal.Connect();
  if (!ok) TakeTerminalError();
  return ok;
}

bool KordanAcquiringTerminalNative::DeviceTest(HostVariant* p) {
  // Disconnect runs even if the test failed. A failure in either step makes the result false.
  bool ok = Terminal.Connect();
  if (ok) {
    const bool tested = Terminal.TestDevice();
    const bool disconnected = Terminal.Disconnect();
    ok = tested && disconnected;
  }
  if (!ok) TakeTerminalError();
  // The first output carries LastErrorText. On success it holds whatever message an earlier
  // failure left.
  ToHostText(&p[0], LastErrorText);
  ToHostText(&p[1], u"");
  return ok;
}

OperationRecord KordanAcquiringTerminalNative::ReadOperationParams(const HostVariant* p) const {
  OperationRecord r;
  // A text parameter that cannot be read leaves its field empty.
  GetUtf8Param(p[host::kCardNumber], &r.CardNumber);
  // A value that carries no number is no amount: NaN, which the amount
  // check refuses before anything is sent.
  r.PaymentAmount = host::NumberOf(p[host::kCardAmount])
                        .value_or(std::numeric_limits<double>::quiet_NaN());
  GetUtf8Param(p[host::kCardReceiptNumber], &r.ReceiptNumber);
  GetUtf8Param(p[host::kCardRrn], &r.RrnCode);
  GetUtf8Param(p[host::kCardAuthorizationCode], &r.AuthCode);
  // The department stored by SetParameter, which is 0 until set.
  r.DepartmentNumber = Department;
  return r;
}

void KordanAcquiringTerminalNative::WriteOperationParams(const OperationRecord& r, HostVariant* p) {
  // The amount is not written back. Each text the terminal filled is decoded as Windows-1251 into
  // the host's outputs.
  ToHostText(&p[host::kCardNumber], DecodeText(r.CardNumber, kWindows1251));
  ToHostText(&p[host::kCardReceiptNumber], DecodeText(r.ReceiptNumber, kWindows1251));
  ToHostText(&p[host::kCardRrn], DecodeText(r.RrnCode, kWindows1251));
  ToHostText(&p[host::kCardAuthorizationCode], DecodeText(r.AuthCode, kWindows1251));
  ToHostText(&p[host::kCardSlip], DecodeText(r.SlipText, kWindows1251));
}

bool KordanAcquiringTerminalNative::CardOperation(int method, HostVariant* p) {
  std::u16string deviceId;
  GetWideParam(p[host::kCardDeviceId], &deviceId);  // not used: one device per component
  OperationRecord record = ReadOperationParams(p);
  bool ok = false;
  switch (method) {
    case host::kPayByPaymentCard: ok = Terminal.Pay(record); break;
    case host::kReturnPaymentByPaymentCard: ok = Terminal.Refund(record); break;
    case host::kCancelPaymentByPaymentCard: ok = Terminal.Cancel(record); break;
    case host::kAuthorisationByPaymentCard: ok = Terminal.Preauthorise(record); break;
    case host::kAuthConfirmationByPaymentCard: ok = Terminal.FinishPreauthorisation(record); break;
    // Dispatch sends only six codes here, so this branch is reached only by
    // kCancelAuthorisationByPaymentCard.
    default: ok = Terminal.CancelPreauthorisation(record); break;
  }
  if (!ok) TakeTerminalError();
  // Runs on failure as well, so the host sees whatever the record holds after a failed call.
  WriteOperationParams(record, p);
  return ok;
}

bool KordanAcquiringTerminalNative::Settlement(HostVariant* p) {
  std::u16string deviceId;
  GetWideParam(p[0], &deviceId);  // not used: one device per component
  std::string slip;
  const bool ok = Terminal.Settlement(slip);
  if (!ok) TakeTerminalError();
  // The slip the terminal filled is written to the second output even when settlement failed.
  ToHostText(&p[1], DecodeText(slip, kWindows1251));
  return ok;
}

}  // namespace bankterm

#endif
