// The inner object of the COM class: answers the host's IInitDone,
// ILanguageExtender and ILocale by forwarding every call to a private
// driver through the driver's native interfaces, with its own memory
// manager and connection standing in for the host's. Its IUnknown is the
// controlling object's, so it keeps no reference count of its own.
// Every call comes on the host's thread; nothing is locked.
#pragma once

#include "ax_server.h"
#include "com_addin.h"
#include "component_base.h"
#include "host_adapters.h"

namespace mposcom {

// Makes the driver that one wrapper owns (the mPOS driver in the library).
using DriverFactory = IComponentBase* (*)();

class PexoProWrapper final : public AxAggregated,
                             public IInitDone,
                             public ILanguageExtender,
                             public ILocale {
 public:
  explicit PexoProWrapper(DriverFactory createDriver);
  ~PexoProWrapper() override;
  PexoProWrapper(const PexoProWrapper&) = delete;
  PexoProWrapper& operator=(const PexoProWrapper&) = delete;

  HRESULT queryInterface(REFIID iid, void** iface) override;

  // IUnknown of all three interfaces: the controlling object's.
  HRESULT QueryInterface(REFIID iid, void** iface) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IInitDone
  HRESULT Init(IDispatch* pConnection) override;
  HRESULT Done() override;
  HRESULT GetInfo(SAFEARRAY** pInfo) override;

  // ILanguageExtender
  HRESULT RegisterExtensionAs(BSTR* bstrExtensionName) override;
  HRESULT GetNProps(LONG* plProps) override;
  HRESULT FindProp(BSTR bstrPropName, LONG* plPropNum) override;
  HRESULT GetPropName(LONG lPropNum, LONG lPropAlias, BSTR* pbstrPropName) override;
  HRESULT GetPropVal(LONG lPropNum, VARIANT* pvarPropVal) override;
  HRESULT SetPropVal(LONG lPropNum, VARIANT* varPropVal) override;
  HRESULT IsPropReadable(LONG lPropNum, BOOL* pboolPropRead) override;
  HRESULT IsPropWritable(LONG lPropNum, BOOL* pboolPropWrite) override;
  HRESULT GetNMethods(LONG* plMethods) override;
  HRESULT FindMethod(BSTR bstrMethodName, LONG* plMethodNum) override;
  HRESULT GetMethodName(LONG lMethodNum, LONG lMethodAlias, BSTR* pbstrMethodName) override;
  HRESULT GetNParams(LONG lMethodNum, LONG* plParams) override;
  HRESULT GetParamDefValue(LONG lMethodNum, LONG lParamNum, VARIANT* pvarParamDefValue) override;
  HRESULT HasRetVal(LONG lMethodNum, BOOL* pboolRetValue) override;
  HRESULT CallAsProc(LONG lMethodNum, SAFEARRAY** paParams) override;
  HRESULT CallAsFunc(LONG lMethodNum, VARIANT* pvarRetValue, SAFEARRAY** paParams) override;

  // ILocale
  HRESULT SetLocale(BSTR bstrLocale) override;

  // For tests: the driver and the two stand-ins handed to it.
  IComponentBase* driver() const { return driver_; }
  const MemoryManager& memory() const { return memory_; }
  const AddInIface& connection() const { return connection_; }

 private:
  HRESULT Call(LONG method, VARIANT* result, SAFEARRAY** params);
  // A name block from the driver as a new OLE string; the block goes back.
  BSTR TakeName(const HostChar* block);
  // A text the driver wrote into a record goes back to our memory manager
  // once it has been converted; a text we put in ourselves is left alone.
  void ReleaseText(const HostVariant& record, const HostChar* ours = nullptr);

  IComponentBase* driver_;
  MemoryManager memory_;
  AddInIface connection_;
  IDispatch* hostConnection_ = nullptr;  // kept without a reference, not used
};

}  // namespace mposcom
