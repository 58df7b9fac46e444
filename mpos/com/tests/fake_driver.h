// A recording driver for the wrapper's own tests: answers the native
// interfaces with values a test sets and remembers what it was given, so
// that every forwarding rule of the wrapper can be checked on its own.
#pragma once

#include <string>
#include <vector>

#include "component_base.h"
#include "host_variant.h"

namespace mposcom::testing {

class FakeDriver final : public IComponentBase {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(FakeDriver)
  FakeDriver();
  ~FakeDriver() override;

  // What the wrapper handed over and asked.
  IMemoryManager* memory = nullptr;
  IAddInDefBase* connection = nullptr;
  std::vector<std::u16string> locales;
  std::vector<std::string> calls;  // "Init", "Done", "CallAsFunc 3", ...
  std::vector<HostVariant> paramsSeen;  // the records of the last call, as given
  std::vector<std::u16string> textsSeen;  // their texts (code 22), read by length
  long lastCount = -1;
  HostVariant propSet{};
  std::u16string propSetText;

  // What it answers.
  bool initAnswer = true;
  bool callAnswer = true;
  bool propValAnswer = true;
  bool paramDefAnswer = false;
  // CallAsFunc/CallAsProc: every parameter comes back as it came, texts as
  // new host texts (as the native bridge does); parameter 1, when there is
  // one, becomes this text; the result becomes resultBool.
  std::u16string writeText = u"written";
  bool resultBool = true;
  // Reports a type mismatch through the connection during every call.
  bool reportDuringCall = false;

  static FakeDriver* last;  // the most recently made one
  static int alive;         // made and not yet deleted

  bool HOST_THISCALL Init(IAddInDefBase* c) override;
  bool HOST_THISCALL AttachMemoryManager(IMemoryManager* m) override;
  HostLong HOST_THISCALL GetInfo() override { return 3560; }
  void HOST_THISCALL Done() override { calls.push_back("Done"); }
  bool HOST_THISCALL RegisterExtensionAs(HostChar** name) override;
  HostLong HOST_THISCALL GetNProps() override { return 2; }
  HostLong HOST_THISCALL FindProp(const HostChar* name) override;
  const HostChar* HOST_THISCALL GetPropName(HostLong prop, HostLong alias) override;
  bool HOST_THISCALL GetPropVal(HostLong prop, HostVariant* value) override;
  bool HOST_THISCALL SetPropVal(HostLong prop, HostVariant* value) override;
  bool HOST_THISCALL IsPropReadable(HostLong prop) override { return prop == 0; }
  bool HOST_THISCALL IsPropWritable(HostLong prop) override { return prop == 1; }
  HostLong HOST_THISCALL GetNMethods() override { return 24; }
  HostLong HOST_THISCALL FindMethod(const HostChar* name) override;
  const HostChar* HOST_THISCALL GetMethodName(HostLong method, HostLong alias) override;
  HostLong HOST_THISCALL GetNParams(HostLong method) override { return method == 15 ? 7 : 0; }
  bool HOST_THISCALL GetParamDefValue(HostLong method, HostLong param, HostVariant* value) override;
  bool HOST_THISCALL HasRetVal(HostLong method) override { return method >= 0 && method < 24; }
  bool HOST_THISCALL CallAsProc(HostLong method, HostVariant* params, HostLong count) override;
  bool HOST_THISCALL CallAsFunc(HostLong method, HostVariant* result, HostVariant* params,
                                HostLong count) override;
  void HOST_THISCALL SetLocale(const HostChar* locale) override;

 private:
  void Run(HostVariant* params, HostLong count);
};

}  // namespace mposcom::testing
