// TAddInObject: the COM add-in object (see addin_object.h).
#include "addin_object.h"

#include "class_registry.h"
#include "fp_environment.h"
#include "ole_value.h"
#include "platform.h"

namespace emulator {

// Raised by each constructor and lowered by each destructor, so it is zero only when no object of
// this server is alive.
std::atomic<long> g_serverReferences{0};

namespace {

// Process-wide object counter, taken and incremented at every Init.
int32_t g_objectCounter = 0;

// Returned for an out-of-range index, a missing driver or a failed handler, so the host sees a
// non-error code rather than an exception.
constexpr HRESULT kFalse = 1;  // S_FALSE: a bad index or nothing to do

}  // namespace

// On a null array or a failed read the result is an empty VARIANT. On success it owns a copy of
// the element, which the caller must clear.
VARIANT GetNParam(SAFEARRAY* pArray, LONG lIndex) {
  VARIANT v;
  VariantInit(&v);
  if (pArray == nullptr || FAILED(SafeArrayGetElement(pArray, &lIndex, &v))) VariantInit(&v);
  return v;
}

void PutNParam(SAFEARRAY* pArray, LONG lIndex, const VARIANT& varPut) {
  // SafeArrayPutElement copies the value into the array, so varPut stays the caller's. The
  // const_cast only matches the API's non-const parameter.
  if (pArray != nullptr) SafeArrayPutElement(pArray, &lIndex, const_cast<VARIANT*>(&varPut));
}

TAddInObject::CallScope::CallScope(TAddInObject& object) : object_(object) {
  // The extra reference comes first, so a Release by the host during the call cannot bring the
  // count to zero and delete the object under it.
  object_.AddRef();
  ++object_.runningCalls_;
}

TAddInObject::CallScope::~CallScope() {
  // Only the outermost scope, the one that brings the count to zero, carries out a Done that was
  // deferred meanwhile.
  if (--object_.runningCalls_ == 0 && object_.donePending_) {
    object_.donePending_ = false;
    object_.DoneNow();
  }
  object_.Release();  // may be the host's last reference: nothing follows it
}

TAddInObject::TAddInObject() { ++g_serverReferences; }

TAddInObject::~TAddInObject() {
  if (pEvent) pEvent->Release();
  if (pExtWnds) pExtWnds->Release();
  --g_serverReferences;
}

// Each interface hands out its own base subobject. IUnknown and IDispatch give the same pointer,
// so identity comparisons by the host agree.
HRESULT TAddInObject::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch))
    *object = static_cast<IDispatch*>(this);
  else if (IsEqualIID(riid, IID_IInitDone))
    *object = static_cast<IInitDone*>(this);
  else if (IsEqualIID(riid, IID_ILanguageExtender))
    *object = static_cast<ILanguageExtenderEx*>(this);
  else if (IsEqualIID(riid, IID_IPropertyLink))
    *object = static_cast<IPropertyLink*>(this);
  else if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
    *object = static_cast<ISpecifyPropertyPages*>(this);
  else if (IsEqualIID(riid, IID_ISupportErrorInfo))
    *object = static_cast<ISupportErrorInfo*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// refs_ starts at 1, so the creator owns the first reference without an AddRef.
ULONG TAddInObject::AddRef() { return ++refs_; }

ULONG TAddInObject::Release() {
  const host::KnownFpEnvironment fp;
  // The new count is kept in a local, so the return after delete this does not read the freed
  // object.
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT TAddInObject::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT TAddInObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT TAddInObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT TAddInObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT TAddInObject::Init(IDispatch* pConnection) {
  const host::KnownFpEnvironment fp;
  // A Done made inside a running call and followed by Init: the host goes on
  // with the object, so the driver it has stays.
  donePending_ = false;
  if (pConnection != nullptr) {
    pConnection->AddRef();  // held only for the length of this call
    IAsyncEvent* event = nullptr;
    if (SUCCEEDED(pConnection->QueryInterface(IID_IAsyncEvent, reinterpret_cast<void**>(&event))) && event) {
      if (pEvent) pEvent->Release();
      pEvent = event;
      pEvent->SetEventQueueDepth(100);  // a refusal by the host changes nothing here
    }
    IExtWndsSupport* wnds = nullptr;
    if (SUCCEEDED(pConnection->QueryInterface(IID_IExtWndsSupport, reinterpret_cast<void**>(&wnds))) && wnds) {
      if (pExtWnds) pExtWnds->Release();
      pExtWnds = wnds;
    }
    pConnection->Release();
  }
  // The object takes the counter's value before the increment below: the first Init gets 0, the
  // next 1, and so on. The count rises on every Init, even when a driver already exists.
  FObjectNumber = g_objectCounter;
  // The driver is made only once per object; a later Init keeps the one it has.
  if (!Driver) {
    try {
      Driver = CreateDriverByClassName(u"TDriver");
    } catch (...) {
      // If creation throws, there is no driver. The property and method calls then report zero
      // counts, −1 or kFalse instead of failing.
      Driver.reset();
    }
    if (Driver) {
      // Only the low byte is kept, so object number 256 gets the same driver number as object 0.
      Driver->SetDriverObjNumber(static_cast<uint8_t>(FObjectNumber & 0xFF));
      // The callback holds this. DoneNow clears it before the driver is destroyed, so no event can
      // reach a finished object.
      Driver->ExecExternalEvent = [this](const std::u16string& s, const std::u16string& m,
                                         const std::u16string& d) { ExecExternalEvent(s, m, d); };
    }
  }
  ++g_objectCounter;
  return S_OK;
}

HRESULT TAddInObject::Done() {
  const host::KnownFpEnvironment fp;
  // Inside a running call the driver is still in use. Done is only noted here, and the last
  // CallScope carries it out.
  if (runningCalls_ > 0) {
    donePending_ = true;
    return S_OK;
  }
  DoneNow();
  return S_OK;
}

void TAddInObject::DoneNow() {
  // The driver is ended only when it still carries this object's number.
  if (Driver && Driver->DriverObjNumber() == static_cast<uint8_t>(FObjectNumber & 0xFF)) {
    Driver->ExecExternalEvent = nullptr;
    // Driver is moved out before destruction, so it is already null if anything is called back
    // while the driver is being destroyed.
    std::unique_ptr<TBaseDriver> driver = std::move(Driver);
    try {
      driver.reset();
    } catch (...) {
    }
  }
  if (pEvent) {
    pEvent->Release();
    pEvent = nullptr;
  }
  if (pExtWnds) {
    pExtWnds->Release();
    pExtWnds = nullptr;
  }
}

HRESULT TAddInObject::GetInfo(SAFEARRAY** pInfo) {
  const host::KnownFpEnvironment fp;
  if (pInfo != nullptr) {
    // Element 0 of the host's array receives the text "2000". PutNParam copies it, and v frees its
    // own value.
    OleValue v = OleValue::Text(u"2000");
    PutNParam(*pInfo, 0, v.get());
  }
  return S_OK;
}

HRESULT TAddInObject::RegisterExtensionAs(BSTR* bstrExtensionName) {
  const host::KnownFpEnvironment fp;
  if (bstrExtensionName) *bstrExtensionName = MakeBstr(u"a_emulpos83");
  return S_OK;
}

HRESULT TAddInObject::GetNProps(LONG* plProps) {
  const host::KnownFpEnvironment fp;
  if (plProps) *plProps = Driver ? Driver->PropsCount() : 0;
  return S_OK;
}

HRESULT TAddInObject::FindProp(BSTR bstrPropName, LONG* plPropNum) {
  const host::KnownFpEnvironment fp;
  if (plPropNum) *plPropNum = Driver ? Driver->GetPropNum(BstrText(bstrPropName)) : -1;
  return S_OK;
}

HRESULT TAddInObject::GetPropName(LONG lPropNum, LONG, BSTR* pbstrPropName) {
  const host::KnownFpEnvironment fp;
  // Indices are zero-based and must be below PropsCount. Anything else is answered with kFalse and
  // leaves the name untouched.
  if (!Driver || lPropNum < 0 || lPropNum >= Driver->PropsCount()) return kFalse;
  if (pbstrPropName) *pbstrPropName = MakeBstr(Driver->GetProperty(lPropNum).ID);
  return S_OK;
}

HRESULT TAddInObject::GetPropVal(LONG lPropNum, VARIANT* pvarPropVal) {
  const host::KnownFpEnvironment fp;
  // The output is cleared before the check, so the host finds an empty value even on kFalse.
  if (pvarPropVal) VariantClear(pvarPropVal);
  if (!Driver || lPropNum < 0 || lPropNum >= Driver->PropsCount()) return kFalse;
  // VariantCopy gives the host its own copy; the setting keeps its value.
  if (pvarPropVal) VariantCopy(pvarPropVal, const_cast<VARIANT*>(&Driver->GetProperty(lPropNum).Value.get()));
  return S_OK;
}

HRESULT TAddInObject::SetPropVal(LONG lPropNum, VARIANT* varPropVal) {
  const host::KnownFpEnvironment fp;
  if (!Driver || lPropNum < 0 || lPropNum >= Driver->PropsCount()) return kFalse;
  TSettingStruct& row = Driver->GetProperty(lPropNum);
  // A by-reference value points into the host's memory, which the host may
  // free after this call: the setting keeps a copy of the value itself.
  OleValue value;
  // If the copy fails the setting keeps its old value. With a null pointer it takes a
  // default-constructed OleValue.
  if (varPropVal && FAILED(VariantCopyInd(value.put(), varPropVal))) return kFalse;
  row.Value = std::move(value);
  if (Driver->DebugLogEnabled()) {
    // A failure while logging is swallowed, so a set never fails because of the log.
    try {
      Driver->WriteDebugLog(u"SetPropVal", row.ID + u"=" + VariantToLogStr(row.Value.get()));
    } catch (...) {
    }
  }
  return S_OK;
}

HRESULT TAddInObject::IsPropReadable(LONG, BOOL*) { return S_OK; }
HRESULT TAddInObject::IsPropWritable(LONG, BOOL*) { return S_OK; }

HRESULT TAddInObject::GetNMethods(LONG* plMethods) {
  const host::KnownFpEnvironment fp;
  if (plMethods) *plMethods = Driver ? Driver->MethsCount() : 0;
  return S_OK;
}

HRESULT TAddInObject::FindMethod(BSTR bstrMethodName, LONG* plMethodNum) {
  const host::KnownFpEnvironment fp;
  if (plMethodNum) *plMethodNum = Driver ? Driver->GetMethodNum(BstrText(bstrMethodName)) : -1;
  return S_OK;
}

HRESULT TAddInObject::GetMethodName(LONG lMethodNum, LONG, BSTR* pbstrMethodName) {
  const host::KnownFpEnvironment fp;
  if (!Driver || lMethodNum < 0 || lMethodNum >= Driver->MethsCount()) return kFalse;
  if (pbstrMethodName) *pbstrMethodName = MakeBstr(Driver->GetMethod(lMethodNum).Name);
  return S_OK;
}

HRESULT TAddInObject::GetNParams(LONG lMethodNum, LONG* plParams) {
  const host::KnownFpEnvironment fp;
  if (!Driver || lMethodNum < 0 || lMethodNum >= Driver->MethsCount()) return kFalse;
  if (plParams) *plParams = Driver->GetMethod(lMethodNum).ParamsCount;
  return S_OK;
}

HRESULT TAddInObject::GetParamDefValue(LONG, LONG, VARIANT* pvarParamDefValue) {
  const host::KnownFpEnvironment fp;
  // No defaults: the host always gets an empty value.
  if (pvarParamDefValue) VariantClear(pvarParamDefValue);
  return S_OK;
}

HRESULT TAddInObject::HasRetVal(LONG, BOOL* pboolRetValue) {
  // Every method is reported as returning a value, including those called as procedures.
  if (pboolRetValue) *pboolRetValue = 1;
  return S_OK;
}

HRESULT TAddInObject::CallAsProc(LONG lMethodNum, SAFEARRAY** paParams) {
  // The handler always gets somewhere to write its result; whatever it writes is cleared and
  // dropped.
  VARIANT scratch;
  VariantInit(&scratch);
  const HRESULT hr = Dispatch(lMethodNum, &scratch, paParams ? *paParams : nullptr, L"CallAsProc", false);
  VariantClear(&scratch);
  return hr;
}

HRESULT TAddInObject::CallAsFunc(LONG lMethodNum, VARIANT* pvarRetValue, SAFEARRAY** paParams) {
  return Dispatch(lMethodNum, pvarRetValue, paParams ? *paParams : nullptr, L"CallAsFunc", true);
}

HRESULT TAddInObject::Dispatch(LONG method, VARIANT* result, SAFEARRAY* params, const wchar_t* caption,
                               bool function) {
  const host::KnownFpEnvironment fp;
  // The range check comes before the CallScope, so a bad index neither counts as a running call
  // nor delays a Done.
  if (!Driver || method < 0 || method >= Driver->MethsCount()) return kFalse;
  const CallScope running(*this);
  // The reference stays valid through the handler, because a Done made meanwhile is deferred until
  // the scope ends.
  TBaseDriver& driver = *Driver;
  // The name is copied out for the log and the error box after the call.
  const std::u16string name = driver.GetMethod(method).Name;
  const bool keepFocus = driver.AutoKeepFocus();
  if (keepFocus) driver.StoreFocus();
  HRESULT hr = kFalse;
  std::u16string failure;
  bool failed = false;
  try {
    hr = driver.GetMethod(method).DriverMethod(result, params);
    if (driver.DebugLogEnabled())
      driver.WriteDebugLog(platform::FromWide(caption),
                           name + u"=" + (result ? VariantToLogStr(*result) : u""));
    // Only for functions on this platform version is a boolean result turned into a 32-bit
    // integer, 1 or 0. VARIANT_TRUE (−1) becomes 1.
    if (function && result && driver.PlatformVer() == TPlatformVer::pv77 && result->vt == VT_BOOL) {
      const bool value = result->boolVal != 0;
      VariantClear(result);
      result->vt = VT_I4;
      result->lVal = value ? 1 : 0;
    }
  } catch (const DriverError& e) {
    failed = true;
    failure = e.message();
  } catch (const std::exception& e) {
    failed = true;
    failure = host::FromUtf8(e.what());
  } catch (...) {
    failed = true;
    failure = u"Unknown failure";
  }
  // Focus is restored on both the normal and the failing path, before any error box appears.
  if (keepFocus) driver.RestoreFocus();
  if (failed) {
    platform::ShowErrorBox(u"EXCEPTION\r\nMethod: " + name + u"\r\nMessage: " + failure);
    // The result the handler may have written stays as it is; only the HRESULT reports the
    // failure.
    return kFalse;
  }
  return hr;
}

HRESULT TAddInObject::SetLocale(BSTR) { return S_OK; }

HRESULT TAddInObject::ChangeSettings() {
  const host::KnownFpEnvironment fp;
  // Without a driver, or when the driver offers no settings dialog, nothing is shown and kFalse is
  // returned.
  if (!Driver || !Driver->CapSettingsDlg()) return kFalse;
  const CallScope running(*this);
  try {
    Driver->ReadSettings();
    // Settings are read first so the dialog opens with the stored values. They are saved only when
    // the dialog returns true.
    if (Driver->ShowSettingsDlg()) Driver->SaveSettings();
  } catch (const DriverError& e) {
    platform::ShowErrorBox(e.message());
  } catch (const std::exception& e) {
    platform::ShowErrorBox(host::FromUtf8(e.what()));
  }
  return S_OK;
}

HRESULT TAddInObject::CapSettingsDlg(bool* Value) {
  const host::KnownFpEnvironment fp;
  // Set to false first, so the host reads a defined value even when kFalse is returned.
  if (Value) *Value = false;
  if (!Driver) return kFalse;
  if (Value) *Value = Driver->CapSettingsDlg();
  return S_OK;
}

HRESULT TAddInObject::GetPages(CAUUID* pPages) {
  const host::KnownFpEnvironment fp;
  if (pPages == nullptr) return E_POINTER;
  // One page GUID in memory from CoTaskMemAlloc, which the caller frees with CoTaskMemFree as the
  // interface requires.
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pPages->pElems == nullptr) {
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = CLSID_PropPage;
  return S_OK;
}

HRESULT TAddInObject::InterfaceSupportsErrorInfo(REFIID) { return S_FALSE; }

void TAddInObject::ExecExternalEvent(const std::u16string& strSource, const std::u16string& strMessage,
                                     const std::u16string& strData) {
  // Without an event sink from Init, the event is dropped.
  if (!pEvent) return;
  BSTR s = MakeBstr(strSource), m = MakeBstr(strMessage), d = MakeBstr(strData);
  LONG reserved = 0;
  // The host's result is not checked. The three strings are freed right after the call either way.
  pEvent->RaiseExternalEvent(s, m, d, &reserved);
  SysFreeString(s);
  SysFreeString(m);
  SysFreeString(d);
}

}  // namespace emulator
