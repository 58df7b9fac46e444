// A small native component for the stand-in host's own tests and the demo:
// it answers the nineteen contract methods with fixed, predictable values,
// has two properties, and exports the three native entry points.
#include <cstring>
#include <string>

#include "acquiring_contract.h"
#include "component_base.h"
#include "host_variant.h"
#include "native_exports.h"
#include "settings_xml.h"
#include "text_helpers.h"

namespace {

// The same text is passed to g_classNames and to CreateComponent, so the listed name and the name
// used for creation cannot drift apart.
const HostChar kClassName[] = u"HostTestComponent";

// The English and Russian arrays run in parallel: index 0 is Value and index 1 is Label in both.
// FindProp and GetPropName rely on this order.
const HostChar* const kPropNames[] = {u"Value", u"Label"};
const HostChar* const kPropNamesRu[] = {u"Значение", u"Метка"};

class TestComponent final : public IComponentBase {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(TestComponent)
  TestComponent() {
    // Copies the contract table's names into plain arrays for FindName. The index stays the
    // contract method index, which Run's switch uses.
    for (int i = 0; i < host::kContractMethodCount; ++i) {
      english_[i] = host::kContractMethods[i].englishName;
      russian_[i] = host::kContractMethods[i].russianName;
    }
  }

  bool HOST_THISCALL Init(IAddInDefBase* connection) override {
    connection_ = connection;
    return connection != nullptr;
  }
  // Every text this component returns is allocated through memory_, so this call has to come
  // before any call that returns text.
  bool HOST_THISCALL AttachMemoryManager(IMemoryManager* memory) override {
    memory_ = memory;
    return memory != nullptr;
  }
  HostLong HOST_THISCALL GetInfo() override { return 2000; }
  void HOST_THISCALL Done() override {}

  bool HOST_THISCALL RegisterExtensionAs(HostChar** name) override {
    if (name == nullptr) return false;
    *name = host::AllocateHostText(memory_, u"HostTestComponent");
    return *name != nullptr;
  }
  HostLong HOST_THISCALL GetNProps() override { return 2; }
  HostLong HOST_THISCALL FindProp(const HostChar* name) override {
    HostLong i = host::FindName(kPropNames, name, 2);
    // English is searched first, then Russian; for example, "Метка" gives -1 in English and then 1
    // in Russian.
    return i >= 0 ? i : host::FindName(kPropNamesRu, name, 2);
  }
  const HostChar* HOST_THISCALL GetPropName(HostLong prop, HostLong alias) override {
    if (prop < 0 || prop >= 2) return nullptr;
    return host::AllocateHostText(memory_, alias == 0 ? kPropNames[prop] : kPropNamesRu[prop]);
  }
  bool HOST_THISCALL GetPropVal(HostLong prop, HostVariant* value) override {
    if (prop == 0) {
      host::SetInt32(value, value_);
      return true;
    }
    if (prop == 1) return host::SetHostText(memory_, value, label_);
    return false;
  }
  bool HOST_THISCALL SetPropVal(HostLong prop, HostVariant* value) override {
    // Only an Int32 variant sets Value; for any other type or property, false is returned and
    // nothing changes.
    if (prop == 0 && value->vt == VariantInt32) {
      value_ = value->int32Value;
      return true;
    }
    return false;  // Label is read-only; Value takes integers only
  }
  bool HOST_THISCALL IsPropReadable(HostLong prop) override { return prop == 0 || prop == 1; }
  bool HOST_THISCALL IsPropWritable(HostLong prop) override { return prop == 0; }
  HostLong HOST_THISCALL GetNMethods() override { return host::kContractMethodCount; }
  HostLong HOST_THISCALL FindMethod(const HostChar* name) override {
    HostLong i = host::FindName(english_, name, host::kContractMethodCount);
    return i >= 0 ? i : host::FindName(russian_, name, host::kContractMethodCount);
  }
  const HostChar* HOST_THISCALL GetMethodName(HostLong method, HostLong alias) override {
    if (method < 0 || method >= host::kContractMethodCount) return nullptr;
    return host::AllocateHostText(memory_, alias == 0 ? english_[method] : russian_[method]);
  }
  HostLong HOST_THISCALL GetNParams(HostLong method) override {
    if (method < 0 || method >= host::kContractMethodCount) return 0;
    // The parameter count comes from the contract table, and an index out of range gives 0.
    return host::kContractMethods[method].paramCount;
  }
  // No parameter has a default: the value is marked empty and false is returned.
  bool HOST_THISCALL GetParamDefValue(HostLong, HostLong, HostVariant* value) override {
    if (value) value->vt = VariantEmpty;
    return false;
  }
  bool HOST_THISCALL HasRetVal(HostLong method) override {
    return method >= 0 && method < host::kContractMethodCount;
  }
  // Every method must be called as a function; CallAsProc refuses them all.
  bool HOST_THISCALL CallAsProc(HostLong, HostVariant*, HostLong) override { return false; }
  bool HOST_THISCALL CallAsFunc(HostLong method, HostVariant* result, HostVariant* params,
                                HostLong count) override {
    if (method < 0 || method >= host::kContractMethodCount) return false;
    // Calls with fewer arguments than the contract count are refused before Run runs, which lets
    // Run index p up to the contract count minus one without checks.
    if (count < host::kContractMethods[method].paramCount) return false;
    return Run(static_cast<int>(method), result, params);
  }
  void HOST_THISCALL SetLocale(const HostChar* locale) override { locale_ = host::TextOf(locale); }

 private:
  bool Text(HostVariant* v, std::u16string_view text) { return host::SetHostText(memory_, v, text); }
  // The call itself succeeds (returns true) while the contract answer is false. For example,
  // SetParameter "Speed" sets the result to false, and GetLastError then reports 1 with "unknown
  // parameter".
  bool Fail(HostVariant* result, std::u16string text) {
    error_ = std::move(text);
    host::SetBool(result, false);
    return true;
  }

  bool Run(int method, HostVariant* result, HostVariant* p) {
    switch (method) {
      case host::kGetVersion:
        return Text(result, u"1.0.0");
      case host::kGetDescription:
        Text(&p[host::kDescName], u"Test component");
        Text(&p[host::kDescDescription], u"Answers the contract with fixed values");
        Text(&p[host::kDescEquipmentType], host::kEquipmentType);
        host::SetInt32(&p[host::kDescInterfaceRevision], 2002);
        host::SetBool(&p[host::kDescIntegrationLibrary], false);
        host::SetBool(&p[host::kDescMainDriverInstalled], true);
        Text(&p[host::kDescDownloadUrl], u"");
        host::SetBool(result, true);
        return true;
      case host::kGetLastError:
        Text(&p[0], error_);
        // error_ is never cleared by a later successful call, so the code stays 1 once any call
        // has failed.
        host::SetInt32(result, error_.empty() ? 0 : 1);
        return true;
      case host::kGetParameters: {
        host::SettingParameter port{u"Port", u"Port", u"String"};
        // Describes one table "Test" with one page "Connection" holding a single string parameter
        // "Port".
        host::SettingsTable table{u"Test", {{u"Connection", {port}}}};
        Text(&p[0], host::WriteTableParameters(table));
        host::SetBool(result, true);
        return true;
      }
      case host::kSetParameter:
        if (host::WideTextOf(p[0]) != u"Port") return Fail(result, u"unknown parameter");
        port_ = host::WideTextOf(p[1]);
        host::SetBool(result, true);
        return true;
      case host::kOpen:
        // The device id is derived from the port: "COM3" gives "TEST-COM3", and before any
        // SetParameter it is "TEST-".
        Text(&p[0], u"TEST-" + port_);
        host::SetBool(result, true);
        return true;
      case host::kPayByPaymentCard: {
        Text(&p[host::kCardNumber], u"************1234");
        Text(&p[host::kCardReceiptNumber], u"000001");
        Text(&p[host::kCardRrn], u"000000000001");
        Text(&p[host::kCardAuthorizationCode], u"123456");
        // The slip holds a payment part and a copy, separated by the cut marker.
        std::u16string slip = u"PAYMENT\n" + host::CutMarker() + u"\nCOPY";
        Text(&p[host::kCardSlip], slip);
        host::SetBool(result, true);
        return true;
      }
      case host::kPrintSlipOnTerminal:
        // Printing on the terminal is answered with false as the result, not by failing the call.
        host::SetBool(result, false);
        return true;
      default:
        // Every other contract method fails with "not supported" through the same error path.
        return Fail(result, u"not supported");
    }
  }

  IAddInDefBase* connection_ = nullptr;
  IMemoryManager* memory_ = nullptr;
  const HostChar* english_[host::kContractMethodCount];
  const HostChar* russian_[host::kContractMethodCount];
  int32_t value_ = 0;
  std::u16string label_ = u"test";
  std::u16string port_;
  std::u16string error_;
  std::u16string locale_;
};

host::ClassNames g_classNames(kClassName);

}  // namespace

HOST_EXPORT const HostChar* GetClassNames() { return g_classNames.Text(); }

HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out) {
  // The factory lambda is passed to CreateComponent with the accepted class name.
  return host::CreateComponent(name, out, kClassName, [] { return new TestComponent(); });
}

HOST_EXPORT HostLong DestroyObject(IComponentBase** component) { return host::DestroyComponent(component); }
