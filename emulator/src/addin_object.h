// TAddInObject: the COM object the host creates from "AddIn.a_emulpos83". It
// answers IInitDone, ILanguageExtender (with SetLocale as a seventeenth
// operation), IPropertyLink, ISpecifyPropertyPages, a refusing IDispatch and
// ISupportErrorInfo; creates its driver at Init and maps the host's
// properties and methods one to one onto the driver's tables. Every call
// runs on the thread that created the object (apartment threading); any
// failure inside a method handler becomes HRESULT 1 and a modal error box.
// A host may call the object again from inside a call: from the message
// loop of a box or form the call shows (its timers and idle handlers), or
// from an event the call raises. A Done or the host's last Release made
// there takes effect when the outermost call returns, so the running call
// never goes on with a freed driver or object.
// Every method that computes or calls further in runs under a known
// floating-point environment (host::KnownFpEnvironment, first line of its
// body; CallAsProc and CallAsFunc in Dispatch): whatever the host set,
// amounts come out the same and nothing traps, and the host gets its own
// settings back exactly on every way out.
#pragma once

#include <atomic>
#include <memory>

#include "base_driver.h"
#include "com_addin.h"

namespace emulator {

// {4EAE0AAF-B74E-45E6-9EEA-A49549DCA238}
constexpr CLSID CLSID_AddInObject = {0x4EAE0AAF, 0xB74E, 0x45E6, {0x9E, 0xEA, 0xA4, 0x95, 0x49, 0xDC, 0xA2, 0x38}};
// {0BCC5A4F-FD5B-4864-A11F-005DCA44E308}
constexpr CLSID CLSID_PropPage = {0x0BCC5A4F, 0xFD5B, 0x4864, {0xA1, 0x1F, 0x00, 0x5D, 0xCA, 0x44, 0xE3, 0x08}};

// The host's ILanguageExtender with the emulator's seventeenth operation.
struct ILanguageExtenderEx : public ILanguageExtender {
  HOST_COM_METHOD(SetLocale)(BSTR wsLocale) = 0;
};

// Objects and locks alive in this server (DllCanUnloadNow).
extern std::atomic<long> g_serverReferences;

class TAddInObject final : public IDispatch,
                           public IInitDone,
                           public ILanguageExtenderEx,
                           public IPropertyLink,
                           public ISpecifyPropertyPages,
                           public ISupportErrorInfo {
 public:
  TAddInObject();
  ~TAddInObject();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch: refused.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

  // IInitDone
  HRESULT STDMETHODCALLTYPE Init(IDispatch* pConnection) override;
  HRESULT STDMETHODCALLTYPE Done() override;
  HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** pInfo) override;

  // ILanguageExtender
  HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* bstrExtensionName) override;
  HRESULT STDMETHODCALLTYPE GetNProps(LONG* plProps) override;
  HRESULT STDMETHODCALLTYPE FindProp(BSTR bstrPropName, LONG* plPropNum) override;
  HRESULT STDMETHODCALLTYPE GetPropName(LONG lPropNum, LONG lPropAlias, BSTR* pbstrPropName) override;
  HRESULT STDMETHODCALLTYPE GetPropVal(LONG lPropNum, VARIANT* pvarPropVal) override;
  HRESULT STDMETHODCALLTYPE SetPropVal(LONG lPropNum, VARIANT* varPropVal) override;
  HRESULT STDMETHODCALLTYPE IsPropReadable(LONG lPropNum, BOOL* pboolPropRead) override;
  HRESULT STDMETHODCALLTYPE IsPropWritable(LONG lPropNum, BOOL* pboolPropWrite) override;
  HRESULT STDMETHODCALLTYPE GetNMethods(LONG* plMethods) override;
  HRESULT STDMETHODCALLTYPE FindMethod(BSTR bstrMethodName, LONG* plMethodNum) override;
  HRESULT STDMETHODCALLTYPE GetMethodName(LONG lMethodNum, LONG lMethodAlias, BSTR* pbstrMethodName) override;
  HRESULT STDMETHODCALLTYPE GetNParams(LONG lMethodNum, LONG* plParams) override;
  HRESULT STDMETHODCALLTYPE GetParamDefValue(LONG lMethodNum, LONG lParamNum, VARIANT* pvarParamDefValue) override;
  HRESULT STDMETHODCALLTYPE HasRetVal(LONG lMethodNum, BOOL* pboolRetValue) override;
  HRESULT STDMETHODCALLTYPE CallAsProc(LONG lMethodNum, SAFEARRAY** paParams) override;
  HRESULT STDMETHODCALLTYPE CallAsFunc(LONG lMethodNum, VARIANT* pvarRetValue, SAFEARRAY** paParams) override;
  HRESULT STDMETHODCALLTYPE SetLocale(BSTR wsLocale) override;

  // IPropertyLink
  HRESULT STDMETHODCALLTYPE ChangeSettings() override;
  HRESULT STDMETHODCALLTYPE CapSettingsDlg(bool* Value) override;

  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pPages) override;

  // ISupportErrorInfo: the object never sets error information.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // Passes an external event to the host (nothing in the emulator raises one).
  void ExecExternalEvent(const std::u16string& strSource, const std::u16string& strMessage,
                         const std::u16string& strData);

 private:
  HRESULT Dispatch(LONG method, VARIANT* result, SAFEARRAY* params, const wchar_t* caption, bool function);
  // Done's steps: ends the driver and lets go of the host's interfaces.
  void DoneNow();

  // Held by a call that may run the host's code: keeps the object (one
  // reference) and its driver until the outermost such call returns, and
  // then carries out a Done made meanwhile.
  class CallScope {
   public:
    explicit CallScope(TAddInObject& object);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    TAddInObject& object_;
  };

  std::atomic<ULONG> refs_{1};
  int runningCalls_ = 0;      // CallScopes alive (calls run on the object's thread)
  bool donePending_ = false;  // Done was called while a call ran
  std::unique_ptr<TBaseDriver> Driver;
  int32_t FObjectNumber = 0;
  IAsyncEvent* pEvent = nullptr;
  IExtWndsSupport* pExtWnds = nullptr;
};

// Element lIndex of a safe array (a cleared value when it cannot be read).
VARIANT GetNParam(SAFEARRAY* pArray, LONG lIndex);
// Puts a value into element lIndex; the result is ignored.
void PutNParam(SAFEARRAY* pArray, LONG lIndex, const VARIANT& varPut);

}  // namespace emulator
