// The recording driver of the wrapper tests.
#include "fake_driver.h"

#include "com.h"

namespace mposcom::testing {

// Points at the most recently constructed driver, so a test that makes an object through the
// factory can reach its driver; the destructor clears it only when the dying driver is still the
// latest one.
FakeDriver* FakeDriver::last = nullptr;
// Counts drivers constructed and not yet destroyed; a lifetime test compares it before and after
// the last release to see the driver go with its object.
int FakeDriver::alive = 0;

FakeDriver::FakeDriver() {
  last = this;
  ++alive;
}
FakeDriver::~FakeDriver() {
  if (last == this) last = nullptr;
  --alive;
}

bool FakeDriver::Init(IAddInDefBase* c) {
  calls.push_back("Init");
  connection = c;
  return initAnswer;
}

bool FakeDriver::AttachMemoryManager(IMemoryManager* m) {
  memory = m;
  // The pointer is stored either way; the answer only says whether one was given.
  return m != nullptr;
}

bool FakeDriver::RegisterExtensionAs(HostChar** name) {
  *name = host::AllocateHostText(memory, u"FakeDriver");
  return *name != nullptr;
}

HostLong FakeDriver::FindProp(const HostChar* name) {
  const std::u16string n = host::TextOf(name);
  // Only two names are known, and the match is exact: "slipwidth" in another case gives -1.
  return n == u"Email" ? 0 : n == u"SlipWidth" ? 1 : -1;
}

const HostChar* FakeDriver::GetPropName(HostLong prop, HostLong alias) {
  // Out-of-range indices get an empty host text rather than a null pointer.
  if (prop < 0 || prop > 1) return host::AllocateHostText(memory, u"");
  // The alias flag only changes the name of property 1; property 0 has one name for both.
  return host::AllocateHostText(memory, prop == 0 ? u"Email" : alias ? u"ШиринаЧека" : u"SlipWidth");
}

bool FakeDriver::GetPropVal(HostLong prop, HostVariant* value) {
  if (prop == 0) host::SetHostText(memory, value, u"cashier@example.ru");
  if (prop == 1) host::SetInt32(value, 40);
  return propValAnswer;
}

bool FakeDriver::SetPropVal(HostLong, HostVariant* value) {
  propSet = *value;
  // The text is read out at once into propSetText, so checks on it do not depend on the record's
  // text pointer after the call.
  propSetText = host::WideTextOf(*value);
  // Always false, so the tests see how the wrapper maps a driver's refusal.
  return false;
}

HostLong FakeDriver::FindMethod(const HostChar* name) {
  const std::u16string n = host::TextOf(name);
  // Both the English and the Russian name map to method 15; every other name gives -1.
  return n == u"PayByPaymentCard" || n == u"ОплатитьПлатежнойКартой" ? 15 : -1;
}

const HostChar* FakeDriver::GetMethodName(HostLong method, HostLong alias) {
  if (method != 15) return host::AllocateHostText(memory, u"");
  return host::AllocateHostText(memory, alias ? u"ОплатитьПлатежнойКартой" : u"PayByPaymentCard");
}

bool FakeDriver::GetParamDefValue(HostLong, HostLong, HostVariant* value) {
  // When paramDefAnswer is off, the record is emptied and false is returned.
  if (paramDefAnswer) host::SetInt32(value, 5);
  else value->vt = VariantEmpty;
  return paramDefAnswer;
}

void FakeDriver::Run(HostVariant* params, HostLong count) {
  lastCount = count;
  // The records are kept as given, before any write-back, so tests can check how each host variant
  // was converted.
  paramsSeen.assign(params, params + count);
  textsSeen.clear();
  // Texts are read by length, so inner zeros survive.
  for (HostLong i = 0; i < count; ++i) textsSeen.push_back(host::WideTextOf(params[i]));
  // The report goes out before any write-back, while the call is still running.
  if (reportDuringCall && connection != nullptr)
    connection->ReportError(1002, u"mPosQuvo", u"Type mismatch", 0);
  for (HostLong i = 0; i < count; ++i) {
    // Each incoming text is replaced by a new host text with the same characters, so the wrapper
    // must convert from memory the driver allocated rather than from its own storage.
    if (params[i].vt == VariantWideText) host::SetHostText(memory, &params[i], textsSeen[i]);
  }
  // Parameter 1 becomes writeText whatever its type: an incoming integer 12 comes back to the host
  // as the text "written".
  if (count > 1) host::SetHostText(memory, &params[1], writeText);
}

bool FakeDriver::CallAsProc(HostLong method, HostVariant* params, HostLong count) {
  calls.push_back("CallAsProc " + std::to_string(method));
  Run(params, count);
  return callAnswer;
}

bool FakeDriver::CallAsFunc(HostLong method, HostVariant* result, HostVariant* params, HostLong count) {
  calls.push_back("CallAsFunc " + std::to_string(method));
  Run(params, count);
  // The result is set even when callAnswer is false, so a refused call still returns a boolean.
  host::SetBool(result, resultBool);
  return callAnswer;
}

void FakeDriver::SetLocale(const HostChar* locale) { locales.push_back(host::TextOf(locale)); }

}  // namespace mposcom::testing
