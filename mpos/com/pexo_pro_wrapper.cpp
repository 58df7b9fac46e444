// The COM wrapper around the driver: every host operation forwarded, with
// the HRESULT each one answers. A driver's own failure never becomes a
// failure code: it travels in the method's result and its GetLastError.
#include "pexo_pro_wrapper.h"

#include <memory>
#include <string>
#include <vector>

#include "fp_environment.h"
#include "variant_conversion.h"

namespace mposcom {
namespace {

// S_FALSE is still a success code, so FAILED() on the host's side never sees a driver's false;
// only a comparison with S_OK tells the two apart.
HRESULT Answer(bool ok) { return ok ? S_OK : S_FALSE; }

// Runs one host operation under the known floating-point environment (the
// host's own comes back however it ends); anything thrown inside (no
// memory, a fault in the driver) ends here as S_FALSE, never in the host.
template <typename F>
HRESULT Guarded(F&& body) {
  // Built before the try, so the host's environment is restored on leaving Guarded, whether body
  // returned or threw.
  const host::KnownFpEnvironment known;
  try {
    // Every lambda passed in must return an HRESULT on each of its paths; the catch below answers
    // S_FALSE instead.
    return body();
  } catch (...) {
    return S_FALSE;
  }
}

// The number of parameters: the array's upper bound + 1, its lower bound
// taken as 0; 0 when the bound cannot be read.
long ParameterCount(SAFEARRAY* params) {
  LONG upper = -1;
  // Only dimension 1 is read. Example: bounds 0..2 give upper 2 and a count of 3; an empty array
  // reports upper -1 and gives 0.
  if (params == nullptr || FAILED(SafeArrayGetUBound(params, 1, &upper))) return 0;
  return upper < 0 ? 0 : static_cast<long>(upper) + 1;
}

}  // namespace

// The manager is attached before any other driver call, so every text the driver allocates from
// then on is tracked by memory_.
PexoProWrapper::PexoProWrapper(DriverFactory createDriver) : driver_(createDriver()) {
  driver_->AttachMemoryManager(&memory_);
}

PexoProWrapper::~PexoProWrapper() {
  // AddInIface declares no destructor of its own that releases the log, so this is where the
  // wrapper's reference goes back; the driver is deleted in the body, before memory_ and
  // connection_ are destroyed as members.
  connection_.SetErrorLog(nullptr);
  host::DeleteComponent(driver_);
}

HRESULT PexoProWrapper::queryInterface(REFIID iid, void** iface) {
  // IUnknown and IDispatch are not answered here; the controlling object answers those itself.
  if (iface == nullptr) return E_POINTER;
  *iface = nullptr;
  if (IsEqualIID(iid, IID_IInitDone)) *iface = static_cast<IInitDone*>(this);
  else if (IsEqualIID(iid, IID_ILanguageExtender)) *iface = static_cast<ILanguageExtender*>(this);
  else if (IsEqualIID(iid, IID_ILocale)) *iface = static_cast<ILocale*>(this);
  else return E_NOINTERFACE;
  // The reference is counted on the controlling object, so the whole COM instance lives or dies as
  // one.
  controllingUnknown()->AddRef();
  return S_OK;
}

// Going through the controlling object gives all three interfaces the same identity and the same
// reference count.
HRESULT PexoProWrapper::QueryInterface(REFIID iid, void** iface) {
  return controllingUnknown()->QueryInterface(iid, iface);
}
ULONG PexoProWrapper::AddRef() { return controllingUnknown()->AddRef(); }
ULONG PexoProWrapper::Release() { return controllingUnknown()->Release(); }

// ---- IInitDone -------------------------------------------------------------

HRESULT PexoProWrapper::Init(IDispatch* pConnection) {
  return Guarded([&] {
    // Stored without AddRef.
    hostConnection_ = pConnection;
    // A connection without an error log is no failure: reports then go
    // nowhere.
    IErrorLog* log = nullptr;
    // A failed QueryInterface may leave log unset, so it is forced to null; a successful one
    // carries the reference SetErrorLog takes over, and a repeated Init releases the previous log.
    if (pConnection == nullptr ||
        FAILED(pConnection->QueryInterface(IID_IErrorLog, reinterpret_cast<void**>(&log))))
      log = nullptr;
    connection_.SetErrorLog(log);
    const bool ok = driver_->Init(&connection_);
    // The host of this path never sets a locale itself: Russian from here on.
    if (ok) driver_->SetLocale(u"rus");
    return Answer(ok);
  });
}

HRESULT PexoProWrapper::Done() {
  return Guarded([&] {
    // The log goes first, so any report the driver makes during Done finds no log and is dropped.
    connection_.SetErrorLog(nullptr);
    driver_->Done();
    return S_OK;
  });
}

HRESULT PexoProWrapper::GetInfo(SAFEARRAY** pInfo) {
  // The caller must supply an already allocated array; element 0 is overwritten.
  if (pInfo == nullptr || *pInfo == nullptr) return E_POINTER;
  return Guarded([&] {
    VARIANT version;
    VariantInit(&version);
    version.vt = VT_BSTR;
    version.bstrVal = SysAllocString(u"2000");
    LONG index = 0;
    // SafeArrayPutElement stores a copy, so the local string is cleared right after.
    SafeArrayPutElement(*pInfo, &index, &version);
    VariantClear(&version);
    return S_OK;
  });
}

// ---- ILocale ---------------------------------------------------------------

HRESULT PexoProWrapper::SetLocale(BSTR bstrLocale) {
  return Guarded([&] {
    // SysStringLen of a null BSTR is 0, so null becomes an empty string; c_str then adds the
    // terminator the driver expects.
    const std::u16string locale(bstrLocale ? bstrLocale : u"", SysStringLen(bstrLocale));
    driver_->SetLocale(locale.c_str());
    return S_OK;
  });
}

// ---- ILanguageExtender -----------------------------------------------------

BSTR PexoProWrapper::TakeName(const HostChar* block) {
  if (block == nullptr) return nullptr;
  // SysAllocString stops at the first null character; the block is then returned, and FreeBlock
  // leaves alone any block the manager did not hand out.
  BSTR name = SysAllocString(block);
  void* owned = const_cast<HostChar*>(block);
  memory_.FreeBlock(&owned);
  return name;
}

void PexoProWrapper::ReleaseText(const HostVariant& record, const HostChar* ours) {
  // Only wide-text records hold an allocated text. A pointer equal to ours is the wrapper's own
  // buffer; anything else is handed to Release, which ignores pointers it does not own.
  if (record.vt == VariantWideText && record.wideText.text != ours) memory_.Release(record.wideText.text);
}

HRESULT PexoProWrapper::RegisterExtensionAs(BSTR* bstrExtensionName) {
  if (bstrExtensionName == nullptr) return E_POINTER;
  return Guarded([&] {
    HostChar* name = nullptr;
    driver_->RegisterExtensionAs(&name);  // its answer is not consulted
    *bstrExtensionName = TakeName(name);
    return S_OK;
  });
}

HRESULT PexoProWrapper::GetNProps(LONG* plProps) {
  if (plProps == nullptr) return E_POINTER;
  return Guarded([&] {
    *plProps = static_cast<LONG>(driver_->GetNProps());
    return S_OK;
  });
}

HRESULT PexoProWrapper::FindProp(BSTR bstrPropName, LONG* plPropNum) {
  if (plPropNum == nullptr) return E_POINTER;
  return Guarded([&] {
    *plPropNum = static_cast<LONG>(driver_->FindProp(bstrPropName ? bstrPropName : u""));
    // A name not found (-1) answers S_FALSE, unlike FindMethod, which answers S_OK either way.
    return Answer(*plPropNum != -1);
  });
}

HRESULT PexoProWrapper::GetPropName(LONG lPropNum, LONG lPropAlias, BSTR* pbstrPropName) {
  if (pbstrPropName == nullptr) return E_POINTER;
  return Guarded([&] {
    *pbstrPropName = TakeName(driver_->GetPropName(lPropNum, lPropAlias));
    // The answer is S_FALSE whatever the driver gave; a null name comes back as a null BSTR.
    return S_FALSE;
  });
}

HRESULT PexoProWrapper::GetPropVal(LONG lPropNum, VARIANT* pvarPropVal) {
  if (pvarPropVal == nullptr) return E_POINTER;
  return Guarded([&] {
    // On a false answer from the driver, pvarPropVal is left exactly as the caller passed it.
    HostVariant record{};
    if (!driver_->GetPropVal(lPropNum, &record)) return S_FALSE;
    HostVariantToVariant(record, pvarPropVal);
    ReleaseText(record);
    return S_OK;
  });
}

HRESULT PexoProWrapper::SetPropVal(LONG lPropNum, VARIANT* varPropVal) {
  if (varPropVal == nullptr) return E_POINTER;
  return Guarded([&] {
    HostVariant record{};
    std::u16string text;
    // text holds storage the record may point into, so it must outlive the driver call and serve
    // as ours below.
    VariantToHostVariant(*varPropVal, &record, &text);
    driver_->SetPropVal(lPropNum, &record);  // its answer is not passed on
    ReleaseText(record, text.data());
    return S_FALSE;
  });
}

HRESULT PexoProWrapper::IsPropReadable(LONG lPropNum, BOOL* pboolPropRead) {
  if (pboolPropRead == nullptr) return E_POINTER;
  return Guarded([&] {
    *pboolPropRead = driver_->IsPropReadable(lPropNum) ? 1 : 0;
    return S_OK;
  });
}

HRESULT PexoProWrapper::IsPropWritable(LONG lPropNum, BOOL* pboolPropWrite) {
  if (pboolPropWrite == nullptr) return E_POINTER;
  return Guarded([&] {
    *pboolPropWrite = driver_->IsPropWritable(lPropNum) ? 1 : 0;
    return S_OK;
  });
}

HRESULT PexoProWrapper::GetNMethods(LONG* plMethods) {
  if (plMethods == nullptr) return E_POINTER;
  return Guarded([&] {
    *plMethods = static_cast<LONG>(driver_->GetNMethods());
    return S_OK;
  });
}

HRESULT PexoProWrapper::FindMethod(BSTR bstrMethodName, LONG* plMethodNum) {
  if (plMethodNum == nullptr) return E_POINTER;
  return Guarded([&] {
    *plMethodNum = static_cast<LONG>(driver_->FindMethod(bstrMethodName ? bstrMethodName : u""));
    // S_OK even when the driver answers -1 for an unknown name.
    return S_OK;
  });
}

HRESULT PexoProWrapper::GetMethodName(LONG lMethodNum, LONG lMethodAlias, BSTR* pbstrMethodName) {
  if (pbstrMethodName == nullptr) return E_POINTER;
  return Guarded([&] {
    *pbstrMethodName = TakeName(driver_->GetMethodName(lMethodNum, lMethodAlias));
    return S_OK;
  });
}

HRESULT PexoProWrapper::GetNParams(LONG lMethodNum, LONG* plParams) {
  if (plParams == nullptr) return E_POINTER;
  return Guarded([&] {
    *plParams = static_cast<LONG>(driver_->GetNParams(lMethodNum));
    return S_OK;
  });
}

HRESULT PexoProWrapper::GetParamDefValue(LONG lMethodNum, LONG lParamNum, VARIANT* pvarParamDefValue) {
  if (pvarParamDefValue == nullptr) return E_POINTER;
  return Guarded([&] {
    HostVariant record{};
    if (!driver_->GetParamDefValue(lMethodNum, lParamNum, &record)) return S_FALSE;
    HostVariantToVariant(record, pvarParamDefValue);
    ReleaseText(record);
    return S_OK;
  });
}

HRESULT PexoProWrapper::HasRetVal(LONG lMethodNum, BOOL* pboolRetValue) {
  if (pboolRetValue == nullptr) return E_POINTER;
  return Guarded([&] {
    *pboolRetValue = driver_->HasRetVal(lMethodNum) ? 1 : 0;
    // S_FALSE whatever the driver answered.
    return S_FALSE;
  });
}

HRESULT PexoProWrapper::CallAsProc(LONG lMethodNum, SAFEARRAY** paParams) {
  // A null result selects the driver's CallAsProc inside Call; a null paParams means zero
  // parameters.
  return Call(lMethodNum, nullptr, paParams);
}

HRESULT PexoProWrapper::CallAsFunc(LONG lMethodNum, VARIANT* pvarRetValue, SAFEARRAY** paParams) {
  if (pvarRetValue == nullptr) return E_POINTER;
  return Call(lMethodNum, pvarRetValue, paParams);
}

HRESULT PexoProWrapper::Call(LONG method, VARIANT* result, SAFEARRAY** params) {
  return Guarded([&] {
    // With a null array the count is 0, so neither loop touches it.
    SAFEARRAY* array = params ? *params : nullptr;
    const long count = ParameterCount(array);
    std::vector<HostVariant> records(static_cast<size_t>(count));  // 48 zero bytes each
    std::vector<std::u16string> texts(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
      VARIANT value;
      VariantInit(&value);
      LONG index = static_cast<LONG>(i);
      // An element that cannot be read goes to the driver as VT_EMPTY.
      if (FAILED(SafeArrayGetElement(array, &index, &value))) VariantInit(&value);
      VariantToHostVariant(value, &records[i], &texts[i]);
      VariantClear(&value);
    }
    HostVariant returned{};
    // The choice follows result alone: CallAsFunc passes a non-null result, CallAsProc passes
    // null.
    const bool ok = result != nullptr
                        ? driver_->CallAsFunc(method, &returned, records.data(), count)
                        : driver_->CallAsProc(method, records.data(), count);
    // Every element goes back, in-only ones too: the driver writes every
    // parameter back, so a value may return under another type (VT_I2 as
    // VT_I4, VT_R4 as VT_R8).
    for (long i = 0; i < count; ++i) {
      VARIANT value;
      HostVariantToVariant(records[i], &value);
      LONG index = static_cast<LONG>(i);
      // The array receives a copy, so value is cleared after each put.
      SafeArrayPutElement(array, &index, &value);
      VariantClear(&value);
      // Freed only after conversion, since HostVariantToVariant reads the driver's text.
      ReleaseText(records[i], texts[i].data());
    }
    if (result != nullptr) {
      // result is written over without clearing whatever it held before.
      HostVariantToVariant(returned, result);
      ReleaseText(returned);
    }
    // Parameters were written back before this, so the host sees them even when ok is false.
    return Answer(ok);
  });
}

}  // namespace mposcom
