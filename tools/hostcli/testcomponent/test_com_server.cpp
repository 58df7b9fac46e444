// A small COM add-in for the stand-in host's own tests: one object answering
// IInitDone, ILanguageExtender and ILocale, a class factory, and the server
// exports. It registers "AddIn.HostTestCom" in the registry (Windows) or the
// registry stand-in (Linux).
#include <atomic>
#include <string>

#include "com_addin.h"
#include "utf.h"

#if defined(_WIN32)
// SERVER_EXPORT gives the four server entry points C linkage so that they are found by their plain
// names; on Windows they are marked as DLL exports.
#define SERVER_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>

#include "registry_store.h"
// On Linux, default visibility keeps the entry points exported even when the library is built with
// hidden symbols.
#define SERVER_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// {6F1D8B52-3C1A-4E7B-9D0F-2B6A1C9E4D71}
const CLSID kClsid = {0x6F1D8B52, 0x3C1A, 0x4E7B, {0x9D, 0x0F, 0x2B, 0x6A, 0x1C, 0x9E, 0x4D, 0x71}};
// kClsidText must spell the same GUID as kClsid: DllGetClassObject compares against kClsid, while
// registration writes this text, so a mismatch would register a class that the server then refuses
// with CLASS_E_CLASSNOTAVAILABLE.
const char kClsidText[] = "{6F1D8B52-3C1A-4E7B-9D0F-2B6A1C9E4D71}";
const char kProgId[] = "AddIn.HostTestCom";

// Counts live TestAddIn objects, so DllCanUnloadNow answers S_OK only when it is zero; the static
// factory is not counted.
std::atomic<long> g_objects{0};

// The BSTR returned is a new allocation: each caller here either frees it with SysFreeString or
// passes it out through an out parameter.
BSTR Bstr(const char16_t* text) { return SysAllocString(reinterpret_cast<const OLECHAR*>(text)); }

// Compares unit by unit and is case-sensitive; a null BSTR matches nothing, and both texts must
// end at the same place, so "ValueX" against "Value" fails at index 5, where 'X' is not zero.
bool Same(BSTR a, const char16_t* b) {
  if (a == nullptr) return false;
  size_t i = 0;
  for (; b[i]; ++i)
    if (a[i] != static_cast<OLECHAR>(b[i])) return false;
  return a[i] == 0;
}

// One object answers all three interfaces; the reference count is shared, so a pointer obtained
// through any of them keeps the whole object alive.
class TestAddIn final : public IInitDone, public ILanguageExtender, public ILocale {
 public:
  TestAddIn() { ++g_objects; }
  ~TestAddIn() { --g_objects; }

  // IUnknown is answered with the IInitDone base, so every request for IUnknown yields the same
  // address.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInitDone)) *object = static_cast<IInitDone*>(this);
    else if (IsEqualIID(riid, IID_ILanguageExtender)) *object = static_cast<ILanguageExtender*>(this);
    else if (IsEqualIID(riid, IID_ILocale)) *object = static_cast<ILocale*>(this);
    else return E_NOINTERFACE;
    // The pointer handed out carries its own reference, which the caller releases.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local before the delete, so the return value does not read a
    // member of a freed object.
    const long n = --references_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  // IInitDone: sets a queue depth and reports one error through the log.
  HRESULT STDMETHODCALLTYPE Init(IDispatch* connection) override {
    if (connection == nullptr) return S_FALSE;
    void* p = nullptr;
    // The connection is asked for IAsyncEvent and released right away; the object keeps no pointer
    // to the connection.
    if (SUCCEEDED(connection->QueryInterface(IID_IAsyncEvent, &p)) && p) {
      static_cast<IAsyncEvent*>(p)->SetEventQueueDepth(100);
      static_cast<IAsyncEvent*>(p)->Release();
    }
    p = nullptr;
    if (SUCCEEDED(connection->QueryInterface(IID_IErrorLog, &p)) && p) {
      // Reports one entry with code 1002. Its strings are freed right after AddError returns, so
      // nothing allocated here outlives the call.
      EXCEPINFO info = {};
      info.wCode = 1002;
      info.bstrSource = Bstr(u"HostTestCom");
      info.bstrDescription = Bstr(u"started");
      BSTR property = Bstr(u"");
      static_cast<IErrorLog*>(p)->AddError(property, &info);
      SysFreeString(property);
      SysFreeString(info.bstrSource);
      SysFreeString(info.bstrDescription);
      static_cast<IErrorLog*>(p)->Release();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Done() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** info) override {
    // A null pointer or a null array gives S_FALSE. Otherwise "2000" goes into element 0, and
    // VariantClear frees the local copy after the put.
    if (info == nullptr || *info == nullptr) return S_FALSE;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = Bstr(u"2000");
    LONG index = 0;
    SafeArrayPutElement(*info, &index, &v);
    VariantClear(&v);
    return S_OK;
  }

  // ILanguageExtender: one property "Value" (Значение), one method "Echo"
  // (Эхо) with two parameters that copies the first into the second.
  HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* name) override {
    *name = Bstr(u"HostTestCom");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNProps(LONG* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindProp(BSTR name, LONG* index) override {
    *index = Same(name, u"Value") || Same(name, u"Значение") ? 0 : -1;
    return *index < 0 ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropName(LONG prop, LONG alias, BSTR* name) override {
    *name = prop == 0 ? Bstr(alias == 0 ? u"Value" : u"Значение") : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropVal(LONG prop, VARIANT* value) override {
    if (prop != 0) return S_FALSE;
    VariantInit(value);
    value->vt = VT_I4;
    value->lVal = value_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPropVal(LONG prop, VARIANT* value) override {
    // Only VT_I4 is taken: a VT_I2 or a string is refused with S_FALSE, and value_ keeps its old
    // value.
    if (prop != 0 || value->vt != VT_I4) return S_FALSE;
    value_ = value->lVal;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPropReadable(LONG prop, BOOL* flag) override {
    *flag = prop == 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPropWritable(LONG prop, BOOL* flag) override {
    *flag = prop == 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNMethods(LONG* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindMethod(BSTR name, LONG* index) override {
    *index = Same(name, u"Echo") || Same(name, u"Эхо") ? 0 : -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMethodName(LONG method, LONG alias, BSTR* name) override {
    *name = method == 0 ? Bstr(alias == 0 ? u"Echo" : u"Эхо") : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNParams(LONG method, LONG* n) override {
    *n = method == 0 ? 2 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamDefValue(LONG, LONG, VARIANT*) override { return S_FALSE; }
  // Only Echo has a return value; CallAsFunc answers it with VT_BOOL true.
  HRESULT STDMETHODCALLTYPE HasRetVal(LONG method, BOOL* flag) override {
    *flag = method == 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CallAsProc(LONG method, SAFEARRAY** params) override {
    return Echo(method, params) ? S_OK : S_FALSE;
  }
  // The result is written only after Echo succeeds; on failure it is left as the caller passed it.
  HRESULT STDMETHODCALLTYPE CallAsFunc(LONG method, VARIANT* result, SAFEARRAY** params) override {
    if (!Echo(method, params)) return S_FALSE;
    VariantInit(result);
    result->vt = VT_BOOL;
    result->boolVal = VARIANT_TRUE;
    return S_OK;
  }

  // ILocale
  HRESULT STDMETHODCALLTYPE SetLocale(BSTR) override { return S_OK; }

 private:
  // Copies element 0 into element 1 of the same array, so the array needs at least two elements.
  // For example, [5, Empty] becomes [5, 5]. v holds the copy that was read, and it is cleared
  // after the put.
  bool Echo(LONG method, SAFEARRAY** params) {
    if (method != 0 || params == nullptr || *params == nullptr) return false;
    VARIANT v;
    VariantInit(&v);
    LONG index = 0;
    // When the read fails, v is still empty, so returning here leaves nothing to free.
    if (FAILED(SafeArrayGetElement(*params, &index, &v))) return false;
    index = 1;
    const HRESULT hr = SafeArrayPutElement(*params, &index, &v);
    VariantClear(&v);
    return SUCCEEDED(hr);
  }

  // Starts at 1 for the creator's reference. The counter is atomic, so AddRef and Release from
  // different threads do not lose counts.
  std::atomic<long> references_{1};
  LONG value_ = 0;
};

// A single static instance: AddRef and Release return fixed numbers and never delete it, because
// g_factory is not heap-allocated.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The new object starts at 1. QueryInterface adds the caller's reference and Release drops the
    // creation one, so for ILocale the count goes 1, 2, 1. If the interface is unknown, the count
    // reaches 0 and the object deletes itself.
    auto* addIn = new TestAddIn();
    const HRESULT hr = addIn->QueryInterface(riid, object);
    addIn->Release();
    return hr;
  }
  // Locking is ignored; whether the library can unload depends only on g_objects.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Its address also serves ModulePath to find the library that contains this code.
Factory g_factory;

#if defined(_WIN32)
// The library's path as UTF-8, read and written through the wide calls: a
// folder named in Cyrillic does not fit the narrow code page.
std::string ModulePath() {
  HMODULE self = nullptr;
  // Looks up the module by the address of g_factory; the unchanged-refcount flag means the handle
  // needs no FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&g_factory), &self);
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  return host::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path), n));
}

// Creates HKEY_CLASSES_ROOT\key if needed and writes a REG_SZ; a null name writes the key's
// default value. The size includes the terminating zero, so "Apartment" takes (9+1)*2 = 20 bytes.
bool SetDefault(const std::string& key, const char* name, const std::string& value) {
  const std::u16string wideKey = host::FromUtf8(key);
  const std::u16string wideName = host::FromUtf8(name ? name : "");
  const std::u16string wideValue = host::FromUtf8(value);
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(wideKey.c_str()), 0, nullptr, 0, KEY_WRITE,
                      nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(handle, name ? reinterpret_cast<LPCWSTR>(wideName.c_str()) : nullptr, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(wideValue.c_str()),
                                 static_cast<DWORD>((wideValue.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}
#else
std::string ModulePath() {
  Dl_info info{};
  // dladdr on g_factory gives the path of the shared object holding it; when no file is found, the
  // result is empty.
  dladdr(reinterpret_cast<void*>(&g_factory), &info);
  return info.dli_fname ? info.dli_fname : "";
}
#endif

}  // namespace

SERVER_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Only this one class is served, and every request gets the same static factory.
  if (!IsEqualGUID(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

SERVER_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

SERVER_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
  const std::string clsidKey = std::string("CLSID\\") + kClsidText;
#if defined(_WIN32)
  // The && chain stops at the first failed write and returns SELFREG_E_CLASS; keys written before
  // the failure remain.
  const bool ok = SetDefault(clsidKey, nullptr, "HostTestCom") &&
                  SetDefault(clsidKey + "\\InprocServer32", nullptr, ModulePath()) &&
                  SetDefault(clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
                  SetDefault(std::string(kProgId) + "\\Clsid", nullptr, kClsidText);
  return ok ? S_OK : SELFREG_E_CLASS;
#else
  host::RegistryStore registry;
  if (!registry.Load()) return SELFREG_E_CLASS;
  registry.WriteValue("HKEY_CLASSES_ROOT\\" + clsidKey, "", "HostTestCom");
  registry.WriteValue("HKEY_CLASSES_ROOT\\" + clsidKey + "\\InprocServer32", "", ModulePath());
  registry.WriteValue("HKEY_CLASSES_ROOT\\" + clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment");
  registry.WriteValue(std::string("HKEY_CLASSES_ROOT\\") + kProgId + "\\Clsid", "", kClsidText);
  return registry.Save() ? S_OK : SELFREG_E_CLASS;
#endif
}

SERVER_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
#if defined(_WIN32)
  // Results of the deletes are ignored, so this returns S_OK even when the keys were never there.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClsidText).c_str());
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
  return S_OK;
#else
  host::RegistryStore registry;
  // A store that cannot be loaded fails before anything is deleted; otherwise only Save decides
  // the result.
  if (!registry.Load()) return SELFREG_E_CLASS;
  registry.DeleteKey(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsidText);
  registry.DeleteKey(std::string("HKEY_CLASSES_ROOT\\") + kProgId);
  return registry.Save() ? S_OK : SELFREG_E_CLASS;
#endif
}
