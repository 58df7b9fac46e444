// CHolvexNative: the component the host loads from HolvexNativeAPIZemvo.dll.
// It answers the host's native interfaces, keeps the settings and the last
// error, finds the authorisation module on disk and runs the nineteen
// contract methods through it. Every slot runs on the host's calling thread;
// texts handed to the host are blocks from the host's memory manager. Every
// slot that does more than answer a constant runs under the known
// floating-point environment and hands the host its own back exactly
// (fp_environment.h), as do the exports.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "acquiring_contract.h"
#include "actions.h"
#include "auth_module.h"
#include "component_base.h"
#include "fp_environment.h"
#include "gateway_texts.h"
#include "host_variant.h"
#include "module_search.h"
#include "native_exports.h"
#include "receipt_windows.h"
#include "requests.h"
#include "text_helpers.h"
#include "text_utils.h"
#include "runtime_unload.h"

namespace gateway {
namespace {

constexpr int kPropCount = 6;
const HostChar* const kPropNames[kPropCount] = {u"DllFileName",     u"CfgFileName",
                                                u"Protocol",        u"CancelParameter",
                                                u"EcrNumber",       u"CountSlip"};
const HostChar* const kPropAliases[kPropCount] = {
    u"ФайлБибилиотеки", u"ФайлКонфигурации",           u"Протокол",
    u"ПараметрОтмены",  u"НомерККМВТочкеОбслуживания", u"КоличествоСлипЧеков"};
enum Prop { kPropDllFileName, kPropCfgFileName, kPropProtocol, kPropCancelParameter,
            kPropEcrNumber, kPropCountSlip };

constexpr int kMethodCount = host::kContractMethodCount;
constexpr size_t kLastErrorChars = 255;

struct MethodNames {
  const HostChar* english[kMethodCount];
  const HostChar* russian[kMethodCount];
  MethodNames() {
    for (int i = 0; i < kMethodCount; ++i) {
      english[i] = host::kContractMethods[i].englishName;
      russian[i] = host::kContractMethods[i].russianName;
    }
  }
};
const MethodNames& Names() {
  static const MethodNames names;
  return names;
}

// A host text of either text code, read no further than its length or its
// terminator, whichever comes first. Any other code reads as empty.
std::u16string ReadTextParam(const HostVariant* params, int i) {
  const HostVariant& v = params[i];
  if (v.vt == VariantWideText) return host::WideTextUpToZero(v);
  if (v.vt == VariantNarrowText && v.narrowText.text != nullptr) {
    const char* t = v.narrowText.text;
    size_t n = 0;
    while (n < v.narrowText.length && t[n] != 0) ++n;
    return NarrowToWide(std::string_view(t, n));
  }
  return {};
}

// The amount as a number, with the value the host passed kept as text for
// a message about it; any code that is no number reads as 0.
Amount ReadAmountParam(const HostVariant* params) {
  const HostVariant& v = params[host::kCardAmount];
  switch (v.vt) {
    case VariantInt32: return AmountOf(static_cast<int64_t>(v.int32Value));
    case VariantFloat32: return AmountOf(static_cast<double>(v.float32Value));
    case VariantFloat64: return AmountOf(v.float64Value);
    case VariantInt64: return AmountOf(static_cast<int64_t>(v.int64Value));
    default: return AmountOf(int64_t{0});
  }
}

int32_t ClampToInt32(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::round(d);
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// A number setting as the host sends it: integers, floats and digit texts
// read as their value; other codes as the value area's first 32 bits.
int32_t ReadNumberParam(const HostVariant* params, int i) {
  const HostVariant& v = params[i];
  switch (v.vt) {
    case VariantFloat32: return ClampToInt32(v.float32Value);
    case VariantFloat64: return ClampToInt32(v.float64Value);
    case VariantInt64: return ClampToInt32(static_cast<double>(v.int64Value));
    case VariantBool: return host::BoolOf(v) ? 1 : 0;
    case VariantWideText:
    case VariantNarrowText: return LeadingInt(ReadTextParam(params, i));
    default: return v.int32Value;
  }
}

CardOperation OperationOf(int method) {
  switch (method) {
    case host::kReturnPaymentByPaymentCard: return CardOperation::Return;
    case host::kCancelPaymentByPaymentCard: return CardOperation::Cancel;
    case host::kAuthorisationByPaymentCard: return CardOperation::Authorise;
    case host::kAuthConfirmationByPaymentCard: return CardOperation::Confirm;
    case host::kCancelAuthorisationByPaymentCard: return CardOperation::CancelAuthorisation;
    default: return CardOperation::Pay;
  }
}

bool ValidEcrNumber(int32_t ecr) { return ecr >= 1 && ecr <= 99; }

}  // namespace

class CHolvexNative final : public IComponentBase {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(CHolvexNative)

  CHolvexNative() {
    LocateModule();  // the properties show the module found at creation
  }
  // An open module is closed with the component so its library is unloaded.
  ~CHolvexNative() = default;

  // IInitDoneBase
  bool HOST_THISCALL Init(IAddInDefBase* connection) override {
    const host::KnownFpEnvironment known;
    connection_ = connection;
    return connection != nullptr;
  }
  bool HOST_THISCALL AttachMemoryManager(IMemoryManager* memory) override {
    const host::KnownFpEnvironment known;
    memory_ = memory;
    return memory != nullptr;
  }
  HostLong HOST_THISCALL GetInfo() override { return 2000; }
  void HOST_THISCALL Done() override {}

  // ILanguageExtenderBase
  bool HOST_THISCALL RegisterExtensionAs(HostChar** name) override {
    const host::KnownFpEnvironment known;
    if (memory_ == nullptr || name == nullptr) return false;
    *name = host::AllocateHostText(memory_, kExtensionName);
    return *name != nullptr;
  }
  HostLong HOST_THISCALL GetNProps() override { return kPropCount; }
  HostLong HOST_THISCALL FindProp(const HostChar* name) override {
    const host::KnownFpEnvironment known;
    const HostLong i = host::FindName(kPropNames, name, kPropCount);
    return i >= 0 ? i : host::FindName(kPropAliases, name, kPropCount);
  }
  const HostChar* HOST_THISCALL GetPropName(HostLong prop, HostLong alias) override {
    const host::KnownFpEnvironment known;
    if (prop < 0 || prop >= kPropCount || (alias != 0 && alias != 1)) return nullptr;
    return host::AllocateHostText(memory_, alias == 0 ? kPropNames[prop] : kPropAliases[prop]);
  }
  bool HOST_THISCALL GetPropVal(HostLong prop, HostVariant* value) override {
    const host::KnownFpEnvironment known;
    if (value == nullptr) return false;
    switch (prop) {
      case kPropDllFileName: return host::SetHostText(memory_, value, dllFileName_);
      case kPropCfgFileName: return host::SetHostText(memory_, value, cfgFileName_);
      case kPropProtocol: host::SetInt32(value, protocol_); return true;
      case kPropCancelParameter: host::SetInt32(value, cancelParameter_); return true;
      case kPropEcrNumber: host::SetInt32(value, ecrNumber_); return true;
      case kPropCountSlip: host::SetInt32(value, countSlip_); return true;
      default: return false;
    }
  }
  bool HOST_THISCALL SetPropVal(HostLong prop, HostVariant* value) override {
    const host::KnownFpEnvironment known;
    if (value == nullptr) return false;
    if (prop == kPropDllFileName || prop == kPropCfgFileName) {
      if (value->vt != VariantWideText || memory_ == nullptr) return false;
      (prop == kPropDllFileName ? dllFileName_ : cfgFileName_) = ReadTextParam(value, 0);
      return true;
    }
    if (prop < kPropProtocol || prop > kPropCountSlip || value->vt != VariantInt32) return false;
    const int32_t v = value->int32Value;
    switch (prop) {
      case kPropProtocol: protocol_ = v; break;
      case kPropCancelParameter: cancelParameter_ = v; break;
      case kPropEcrNumber: ecrNumber_ = v; break;
      default: countSlip_ = v; break;
    }
    return true;
  }
  bool HOST_THISCALL IsPropReadable(HostLong prop) override { return prop >= 0 && prop < kPropCount; }
  bool HOST_THISCALL IsPropWritable(HostLong prop) override { return prop >= 0 && prop < kPropCount; }
  HostLong HOST_THISCALL GetNMethods() override { return kMethodCount; }
  HostLong HOST_THISCALL FindMethod(const HostChar* name) override {
    const host::KnownFpEnvironment known;
    const HostLong i = host::FindName(Names().english, name, kMethodCount);
    return i >= 0 ? i : host::FindName(Names().russian, name, kMethodCount);
  }
  const HostChar* HOST_THISCALL GetMethodName(HostLong method, HostLong alias) override {
    const host::KnownFpEnvironment known;
    if (method < 0 || method >= kMethodCount || (alias != 0 && alias != 1)) return nullptr;
    return host::AllocateHostText(memory_,
                                  alias == 0 ? Names().english[method] : Names().russian[method]);
  }
  HostLong HOST_THISCALL GetNParams(HostLong method) override {
    const host::KnownFpEnvironment known;
    if (method < 0 || method >= kMethodCount) return 0;
    return host::kContractMethods[method].paramCount;
  }
  bool HOST_THISCALL GetParamDefValue(HostLong method, HostLong, HostVariant* value) override {
    const host::KnownFpEnvironment known;
    if (value != nullptr) value->vt = VariantEmpty;
    return method >= 0 && method < kMethodCount;
  }
  bool HOST_THISCALL HasRetVal(HostLong method) override {
    return method >= 0 && method < kMethodCount;
  }
  bool HOST_THISCALL CallAsProc(HostLong, HostVariant*, HostLong) override { return true; }

  // The call frame: true when the method ran to its end (its own outcome is
  // in result); false when it could not run or handing a text back failed.
  bool HOST_THISCALL CallAsFunc(HostLong method, HostVariant* result, HostVariant* params,
                                HostLong count) override {
    const host::KnownFpEnvironment known;
    if (method < 0 || method >= kMethodCount || result == nullptr) return false;
    const int paramCount = host::kContractMethods[method].paramCount;
    if (paramCount > 0 && (count <= 0 || params == nullptr)) return false;
    // Parameters are read and written by position: never past the array.
    if (count < paramCount) return false;
    try {
      return Run(static_cast<int>(method), result, params);
    } catch (...) {
      return false;  // nothing crosses the host boundary
    }
  }

  // LocaleBase: the module speaks Windows-1251, so the gateway's own run-time
  // locale is Russian whatever the host names (it already starts so); the
  // process's C locale, shared with the host and the other drivers, is left
  // alone.
  void HOST_THISCALL SetLocale(const HostChar*) override {
    const host::KnownFpEnvironment known;
    GatewayLocale().Set(kModuleLocaleName);
  }

 private:
  bool Run(int method, HostVariant* result, HostVariant* params) {
    switch (method) {
      case host::kGetVersion:
        return host::SetHostText(memory_, result, kDriverVersion);
      case host::kGetDescription: return GetDescription(result, params);
      case host::kGetLastError:
        host::SetInt32(result, lastErrorCode_);
        return WriteTextParam(params, 0, lastErrorText_);
      case host::kGetParameters:
        host::SetBool(result, true);
        return WriteTextParam(params, 0, SettingsXml(dllFileName_, cfgFileName_, dllVersion_));
      case host::kSetParameter: return SetParameter(result, params);
      case host::kOpen: return Open(result, params);
      case host::kClose: return Close(result);
      case host::kDeviceTest: return DeviceTest(result, params);
      case host::kGetAdditionalActions:
        host::SetBool(result, true);
        return WriteTextParam(params, 0, ActionsXml());
      case host::kDoAdditionalAction: return DoAdditionalAction(result, params);
      case host::kEmergencyReversal: return CodeOnlyRequest(result, nullptr, kCodeEmergencyReversal);
      case host::kSettlement: return CodeOnlyRequest(result, &params[1], kCodeSettlement);
      case host::kPrintSlipOnTerminal:
        host::SetBool(result, false);
        return true;
      default: return CardOperationCall(method, result, params);
    }
  }

  bool WriteTextParam(HostVariant* params, int i, std::u16string_view text) {
    if (params == nullptr) return false;
    return host::SetHostText(memory_, &params[i], text);
  }

  void SetLastErrorInfo(int32_t code, std::u16string_view text) {
    lastErrorCode_ = code;
    std::memset(lastErrorText_, 0, sizeof lastErrorText_);
    const size_t n = text.size() < kLastErrorChars ? text.size() : kLastErrorChars;
    std::memcpy(lastErrorText_, text.data(), n * sizeof(HostChar));
  }
  void StoreModuleError(const AuthModule& module) {
    SetLastErrorInfo(module.LastCode(), module.FailureText());
  }
  std::u16string EcrNumberError() const {
    return BadValueText(IntToWideText(ecrNumber_), kValueEcrNumber);
  }

  // A module wrapper on the configured paths; none, with the 484 error
  // stored, when a path does not convert whole to the module's code page:
  // the module reads its configuration by the narrow path, and one cut short
  // or changed could name another file. The library itself is loaded by the
  // path as given, through the wide call.
  std::unique_ptr<AuthModule> NewModule(int32_t protocol) {
    if (!WideToNarrow(dllFileName_)) {
      SetLastErrorInfo(kErrorBadValue, BadValueText(dllFileName_, kValueDllFileName));
      return nullptr;
    }
    std::optional<std::string> cfg = WideToNarrow(cfgFileName_);
    if (!cfg) {
      SetLastErrorInfo(kErrorBadValue, BadValueText(cfgFileName_, kValueCfgFileName));
      return nullptr;
    }
    return std::make_unique<AuthModule>(dllFileName_, std::move(*cfg), protocol, moduleRunning_);
  }

  // A host call made from inside the module (a window it shows pumps
  // messages, a host timer fires) must not load, free or call a module while
  // module code is running: Close or Open would unload the library under its
  // own code. Such a call is refused with its error stored; nothing is sent.
  bool RefusedWhileModuleRuns() {
    if (!moduleRunning_) return false;
    SetLastErrorInfo(kErrorModuleRunning, kModuleRunningText);
    return true;
  }

  // Searches the install folders; on success fills the module paths and
  // version and returns the description text, else the empty text.
  std::u16string LocateModule() {
    std::string path = FindModuleFile(kModuleFolders[0], kModuleFileName);
    if (path.empty()) path = FindModuleFile(kModuleFolders[1], kModuleFileName);
    if (path.empty()) return {};
    // The configuration is searched from the part of the path before the
    // first occurrence of the module's name, less its separator: a folder
    // of that name on the way to the module does not count as its folder.
    std::string folder = SplitByString(path, kModuleFileName).front();
    if (!folder.empty()) folder.pop_back();
    const std::string cfg = FindModuleFile(folder, kConfigFileName);
    if (cfg.empty()) return {};
    AuthModule module(NarrowToWide(path), cfg, kStrictProtocol, moduleRunning_);
    if (!module.LoadModule()) {
      StoreModuleError(module);
      return {};
    }
    std::u16string text = kDescriptionHead;
    const int32_t version = module.Version();
    const std::u16string versionText = module.VersionDescription();
    if (version < kCurrentModuleVersion) {
      std::u16string warning = kOutdatedModuleWarning;
      ReplaceFirst(&warning, u"DEF_VERSION_NUMBER", versionText);
      text += warning;
    }
    cfgFileName_ = NarrowToWide(cfg);
    dllFileName_ = NarrowToWide(path);
    dllVersion_ = versionText;
    return text;
  }

  bool GetDescription(HostVariant* result, HostVariant* p) {
    host::SetBool(result, false);
    std::u16string text = LocateModule();
    const bool found = !text.empty();
    if (!found) text = kModuleMissingWarning;
    if (!WriteTextParam(p, host::kDescName, kDriverName) ||
        !WriteTextParam(p, host::kDescDescription, text) ||
        !WriteTextParam(p, host::kDescEquipmentType, host::kEquipmentType))
      return false;
    host::SetInt32(&p[host::kDescInterfaceRevision], 1005);
    host::SetBool(&p[host::kDescIntegrationLibrary], true);
    host::SetBool(&p[host::kDescMainDriverInstalled], found);
    if (!WriteTextParam(p, host::kDescDownloadUrl, u"")) return false;
    host::SetBool(result, found);
    return true;
  }

  bool SetParameter(HostVariant* result, HostVariant* p) {
    host::SetBool(result, true);
    const std::u16string name = ReadTextParam(p, 0);
    if (name == u"DllFileName" || name == u"ФайлБибилиотеки") {
      dllFileName_ = ReadTextParam(p, 1);
    } else if (name == u"CfgFileName" || name == u"ФайлКонфигурации") {
      cfgFileName_ = ReadTextParam(p, 1);
    } else if (name == u"EcrNumber" || name == u"НомерККМВТочкеОбслуживания") {
      ecrNumber_ = ReadNumberParam(p, 1);
    } else if (name == u"Protocol" || name == u"Протокол") {
      protocol_ = ReadNumberParam(p, 1);
    } else if (name == u"CountSlip" || name == u"КоличествоСлипЧеков") {
      countSlip_ = ReadNumberParam(p, 1);
    } else if (name == u"CancelParameter" || name == u"ПараметрОтмены") {
      cancelParameter_ = ReadNumberParam(p, 1);
    } else {
      SetLastErrorInfo(kErrorUnknownParameter, UnknownParameterText(name));
      host::SetBool(result, false);
    }
    return true;
  }

  bool Open(HostVariant* result, HostVariant* p) {
    host::SetBool(result, false);
    if (RefusedWhileModuleRuns()) return WriteTextParam(p, 0, u"");
    module_ = NewModule(protocol_);  // takes the place of a module left open
    if (!module_) return WriteTextParam(p, 0, u"");
    if (!module_->LoadModule()) {
      StoreModuleError(*module_);
      module_.reset();
      return WriteTextParam(p, 0, u"");
    }
    if (!ValidEcrNumber(ecrNumber_)) {
      SetLastErrorInfo(kErrorBadValue, EcrNumberError());
      module_.reset();
      return WriteTextParam(p, 0, u"");
    }
    std::string id = module_->DeviceIdFromInfo(ecrNumber_);
    if (id.empty()) id = NowText();
    if (!WriteTextParam(p, 0, NarrowToWide(id))) return false;
    host::SetBool(result, true);
    return true;
  }

  bool Close(HostVariant* result) {
    host::SetBool(result, false);
    if (RefusedWhileModuleRuns()) return true;
    module_.reset();
    host::SetBool(result, true);
    return true;
  }

  bool DeviceTest(HostVariant* result, HostVariant* p) {
    host::SetBool(result, false);
    if (RefusedWhileModuleRuns()) return WriteTextParam(p, 0, kModuleRunningText);
    const std::unique_ptr<AuthModule> module = NewModule(kStrictProtocol);
    if (!module) return WriteTextParam(p, 0, lastErrorText_);
    if (!module->LoadModule()) {
      StoreModuleError(*module);
      return WriteTextParam(p, 0, module->FailureText());
    }
    if (!ValidEcrNumber(ecrNumber_)) {
      SetLastErrorInfo(kErrorBadValue, EcrNumberError());
      return WriteTextParam(p, 0, EcrNumberError());
    }
    const bool ok = module->SendRequest(BuildRequest(ecrNumber_, kCodeDeviceTest), nullptr);
    if (ok) {
      if (!WriteTextParam(p, 0, NarrowToWide(module->AnswerText()))) return false;
    } else {
      StoreModuleError(*module);
      if (!WriteTextParam(p, 0, module->FailureText())) return false;
    }
    if (!WriteTextParam(p, 1, module->IsTestSpace() ? kTestConfigWarning : u"")) return false;
    host::SetBool(result, ok);
    return true;
  }

  // Card operations, emergency reversal and settlement need the open module.
  bool RequireModule() {
    if (module_) return true;
    SetLastErrorInfo(kErrorNotInitialised, CodedText(kErrorNotInitialised, kNotInitialisedText));
    return false;
  }

  bool CardOperationCall(int method, HostVariant* result, HostVariant* p) {
    host::SetBool(result, false);
    if (RefusedWhileModuleRuns() || !RequireModule()) return true;
    const CardOperation operation = OperationOf(method);
    if ((operation == CardOperation::Authorise || operation == CardOperation::Confirm) &&
        !module_->IsAuthorizationSupport()) {
      SetLastErrorInfo(kErrorNoPreauthorisation, kNoPreauthorisationText);
      return true;
    }
    const CardSettings settings{ecrNumber_, protocol_, cancelParameter_};
    // Only cancellations and the completion name a payment by its RRN; the
    // other operations leave that parameter unread.
    const std::u16string rrn =
        ReadsRrn(operation) ? ReadTextParam(p, host::kCardRrn) : std::u16string();
    const CardRequest plan =
        PlanCardRequest(operation, settings, ReadAmountParam(p),
                        ReadTextParam(p, host::kCardReceiptNumber), rrn, NowTimeDigits());
    if (!plan.ok) {
      SetLastErrorInfo(kErrorBadValue, plan.errorText);
      return true;
    }
    const bool ok =
        module_->SendRequest(plan.request, plan.cancelByRrn ? kCancelByRrnOption : nullptr);
    if (!ok) StoreModuleError(*module_);

    // Written also for a declined operation: what the module returned for it.
    const AuthResult fields = ParseAuthResult(module_->AuthResultText());
    const bool full = operation == CardOperation::Pay || operation == CardOperation::Authorise;
    const bool withRrn = full || operation == CardOperation::Return;
    // Everything handed back is read from the module now: each hand-over
    // runs the host's allocator, which may call this component again (and
    // close or replace the module).
    const std::u16string slip = module_->SlipCopies(countSlip_);
    if (!WriteTextParam(p, host::kCardNumber, fields[kFieldCardNumber]) ||
        !WriteTextParam(p, host::kCardReceiptNumber, fields[kFieldReceiptNumber]) ||
        (withRrn && !WriteTextParam(p, host::kCardRrn, fields[kFieldRrn])) ||
        (full && !WriteTextParam(p, host::kCardAuthorizationCode, fields[kFieldAuthorizationCode])) ||
        !WriteTextParam(p, host::kCardSlip, slip))
      return false;
    host::SetBool(result, ok);
    return true;
  }

  // EmergencyReversal (no slip parameter) and Settlement (slip: one copy).
  bool CodeOnlyRequest(HostVariant* result, HostVariant* slip, int32_t code) {
    host::SetBool(result, false);
    if (RefusedWhileModuleRuns() || !RequireModule()) return true;
    const bool ok = module_->SendRequest(BuildRequest(ecrNumber_, code), nullptr);
    if (!ok) StoreModuleError(*module_);
    if (slip != nullptr && !WriteTextParam(slip, 0, NarrowToWide(module_->ReceiptText())))
      return false;
    host::SetBool(result, ok);
    return true;
  }

  bool DoAdditionalAction(HostVariant* result, HostVariant* p) {
    host::SetBool(result, false);
    if (RefusedWhileModuleRuns()) return true;
    const std::u16string name = ReadTextParam(p, 0);
    if (!ValidEcrNumber(ecrNumber_)) {
      SetLastErrorInfo(kErrorBadValue, EcrNumberError());
      return true;
    }
    const ServiceAction* action = FindServiceAction(name);
    if (action == nullptr) {
      SetLastErrorInfo(kErrorUnknownAction, UnknownActionText(name));
      return true;
    }
    std::string request = BuildRequest(ecrNumber_, action->code);
    if (name == kActionCopyCheck) {
      int32_t number = 0;
      if (module_) {
        module_->LoadModule();
        number = module_->DlgGetRecNumber();
      } else {
        const std::unique_ptr<AuthModule> asker = NewModule(kStrictProtocol);
        if (!asker) return true;
        asker->LoadModule();
        number = asker->DlgGetRecNumber();
      }
      if (number <= 0) {
        SetLastErrorInfo(kErrorBadValue, BadValueText(IntToWideText(number), kValueReceiptNumber));
        return true;
      }
      request = BuildRequest(ecrNumber_, kCodeCopyCheck, IntToText(number), 1);
    }
    std::unique_ptr<AuthModule> temporary;
    AuthModule* module = module_.get();
    if (module == nullptr) {
      temporary = NewModule(kStrictProtocol);
      if (!temporary) return true;
      module = temporary.get();
    }
    bool ok = module->SendRequest(request, nullptr);
    if (name == kActionLoadApplicationAndParameters) {
      const AuthResult fields = ParseAuthResult(module->AuthResultText());
      if (LeadingInt(fields[kFieldHostCode]) == kSoftwareLoadedCode) ok = true;
    }
    if (!ok) {
      StoreModuleError(*module);
      return true;
    }
    const std::string& receipt = module->ReceiptText();
    switch (ChooseReceiptWindow(*action, receipt, module_ != nullptr)) {
      case ReceiptWindow::Dialog: ShowReceiptDialog(receipt, action->windowCaption); break;
      case ReceiptWindow::Box: ShowReceiptBox(receipt, action->windowCaption); break;
      case ReceiptWindow::None: break;
    }
    host::SetBool(result, true);
    return true;
  }

  // Set while the code of any module of this component runs; declared
  // before the modules, which keep a reference to it.
  bool moduleRunning_ = false;
  std::unique_ptr<AuthModule> module_;
  int32_t protocol_ = kStrictProtocol;
  int32_t cancelParameter_ = 0;
  int32_t ecrNumber_ = 1;
  int32_t countSlip_ = 2;
  int32_t lastErrorCode_ = kErrorNone;
  HostChar lastErrorText_[kLastErrorChars + 1] = {};
  std::u16string dllFileName_;
  std::u16string cfgFileName_;
  std::u16string dllVersion_;
  IAddInDefBase* connection_ = nullptr;  // kept, never called
  IMemoryManager* memory_ = nullptr;
};

}  // namespace gateway

namespace {
host::ClassNames g_classNames(gateway::kClassName);
}

HOST_EXPORT const HostChar* GetClassNames() { return g_classNames.Text(); }

// Creates a component whatever class name the host asks for.
HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out) {
  return host::CreateComponent(name, out, nullptr, [] { return new gateway::CHolvexNative(); });
}

HOST_EXPORT HostLong DestroyObject(IComponentBase** component) { return host::DestroyComponent(component); }

// The host loads and unloads the library as it needs it: at unload the
// library gives back what its run time keeps.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  host::ReleaseRunTimeAtUnload(reason, reserved);
  return TRUE;
}
