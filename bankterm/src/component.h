// KordanAcquiringTerminalNative: the host-facing component of the bank-
// terminal driver. It answers every slot of the native interfaces, numbers
// the nineteen contract methods 0 to 18 and hands the work to
// TerminalLibrary. Every slot runs on the host's calling thread; every text
// it hands over is a block from the host's memory manager and belongs to the
// host afterwards. Nothing is thrown across the boundary. Every slot that
// does more than answer a constant runs under the known floating-point
// environment and hands the host its own back exactly (fp_environment.h):
// an amount's kopecks never follow the host's settings.
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <string>

#include "component_base.h"
#include "runtime_locale.h"
#include "terminal_library.h"

namespace bankterm {

class KordanAcquiringTerminalNative final : public IComponentBase {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(KordanAcquiringTerminalNative)
  explicit KordanAcquiringTerminalNative(std::u16string extensionName);

  // IInitDoneBase
  bool HOST_THISCALL Init(IAddInDefBase* connection) override;
  bool HOST_THISCALL AttachMemoryManager(IMemoryManager* memory) override;
  HostLong HOST_THISCALL GetInfo() override { return 2000; }
  void HOST_THISCALL Done() override {}

  // ILanguageExtenderBase
  bool HOST_THISCALL RegisterExtensionAs(HostChar** extensionName) override;
  HostLong HOST_THISCALL GetNProps() override { return 0; }
  HostLong HOST_THISCALL FindProp(const HostChar*) override { return -1; }
  const HostChar* HOST_THISCALL GetPropName(HostLong, HostLong) override { return nullptr; }
  bool HOST_THISCALL GetPropVal(HostLong, HostVariant*) override { return false; }
  bool HOST_THISCALL SetPropVal(HostLong, HostVariant*) override { return false; }
  bool HOST_THISCALL IsPropReadable(HostLong) override { return false; }
  bool HOST_THISCALL IsPropWritable(HostLong) override { return false; }
  HostLong HOST_THISCALL GetNMethods() override;
  HostLong HOST_THISCALL FindMethod(const HostChar* name) override;
  const HostChar* HOST_THISCALL GetMethodName(HostLong method, HostLong alias) override;
  HostLong HOST_THISCALL GetNParams(HostLong method) override;
  bool HOST_THISCALL GetParamDefValue(HostLong method, HostLong param, HostVariant* value) override;
  bool HOST_THISCALL HasRetVal(HostLong) override { return true; }
  bool HOST_THISCALL CallAsProc(HostLong, HostVariant*, HostLong) override { return false; }
  bool HOST_THISCALL CallAsFunc(HostLong method, HostVariant* result, HostVariant* params,
                                HostLong count) override;

  // LocaleBase
  void HOST_THISCALL SetLocale(const HostChar* locale) override;

 private:
  bool Dispatch(int method, HostVariant* result, HostVariant* p);
  // Writes a host text into the value; without a block, a null text of
  // length 0 and false.
  bool ToHostText(HostVariant* value, const std::u16string& text);
  bool GetDescription(HostVariant* p);
  std::u16string SettingsXml() const;
  bool SetParameter(HostVariant* p);
  bool Open(HostVariant* p);
  bool DeviceTest(HostVariant* p);
  bool CardOperation(int method, HostVariant* p);
  bool Settlement(HostVariant* p);
  OperationRecord ReadOperationParams(const HostVariant* p) const;
  void WriteOperationParams(const OperationRecord& record, HostVariant* p);
  void TakeTerminalError() { LastErrorText = Terminal.GetErrorMessage(); }

  IAddInDefBase* HostConnection = nullptr;
  IMemoryManager* HostMemory = nullptr;
  int32_t OpenCount = 0;
  std::u16string ExtensionName;
  std::u16string LastErrorText;
  bool RussianTexts = false;
  // The component's own C run-time locale, which SetLocale sets: the process's
  // locale (setlocale) belongs to the host and every other library in it.
  host::RuntimeLocale RunTimeLocale;
  TerminalLibrary Terminal;
  int32_t Department = 0;
};

// Host-value readers of the component.
// A text record (code 22) read up to its length or its first zero, whichever
// comes first; false for any other code.
bool GetWideParam(const HostVariant& value, std::u16string* text);
bool GetUtf8Param(const HostVariant& value, std::string* text);

}  // namespace bankterm

#endif
