// The in-process COM server: class factories of the add-in object and its
// property page, self-registration under HKEY_CLASSES_ROOT and the five
// standard exports (undecorated names). Each export, DllMain and the
// factories' CreateInstance run under a known floating-point environment and
// give the caller its own back (fp_environment.h).
#include <windows.h>

#include <string>

#include "addin_object.h"
#include "base_log.h"
#include "class_registry.h"
#include "fp_environment.h"
#include "platform.h"
#include "prop_page.h"
#include "server.h"
#include "runtime_unload.h"

namespace emulator {
namespace {

// Set from DllMain at process attach; ServerModule hands it out for loading dialog resources.
HMODULE g_module = nullptr;
// Counts LockServer calls. The DLL may unload only when both this count and g_serverReferences are
// zero.
std::atomic<long> g_locks{0};

const char16_t kProgId[] = u"AddIn.a_emulpos83";
const char16_t kDescription[] = u"V7 AddIn 2.0";
const char16_t kPageDescription[] = u"a_emulpos83 property page";

// The two factories are static objects, so AddRef and Release do not control their lifetime. They
// only move g_serverReferences, so an outstanding factory pointer keeps DllCanUnloadNow answering
// S_FALSE; the counts they return are fixed.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(bool page) : page_(page) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++g_serverReferences;
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --g_serverReferences;
    return 1;
  }
  // A new object for every request (multi-instance).
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    const host::KnownFpEnvironment fp;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // page_ picks the object: the property page when true, the add-in object otherwise.
    IUnknown* created = page_ ? CreatePropertyPage() : static_cast<IDispatch*>(new TAddInObject());
    if (created == nullptr) return E_OUTOFMEMORY;
    // The new object starts with one reference. On success QueryInterface adds the caller's
    // reference, and the Release then drops the creation reference, so the caller holds the only
    // one. On failure the Release destroys the object.
    const HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ++g_locks;
    else --g_locks;
    return S_OK;
  }

 private:
  bool page_;
};

ClassFactory g_objectFactory(false);
ClassFactory g_pageFactory(true);

std::u16string GuidText(const GUID& guid) {
  wchar_t buf[64];
  StringFromGUID2(guid, buf, 64);
  return platform::FromWide(buf);
}

bool SetKey(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, platform::AsWide(key), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // A null name writes the key's default value. The byte size includes the terminating null.
  const LONG rc = RegSetValueExW(handle, name ? platform::AsWide(name) : nullptr, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

bool RegisterClassKeys(const GUID& clsid, const char16_t* description, const char16_t* progId) {
  const std::u16string key = u"CLSID\\" + GuidText(clsid);
  // Writes CLSID\{guid} with the description, plus its InprocServer32 path to this DLL with
  // apartment threading. With a ProgID it also writes the links both ways between ProgID and
  // CLSID. The chain stops at the first failed write.
  bool ok = SetKey(key, nullptr, description) &&
            SetKey(key + u"\\InprocServer32", nullptr, platform::ModulePath()) &&
            SetKey(key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
  if (progId != nullptr) {
    ok = ok && SetKey(key + u"\\ProgID", nullptr, progId) && SetKey(progId, nullptr, description) &&
         SetKey(std::u16string(progId) + u"\\CLSID", nullptr, GuidText(clsid));
  }
  return ok;
}

void DeleteTree(const std::u16string& key) {
  // RegDeleteTreeW removes the key's subkeys and values, and RegDeleteKeyW removes the emptied
  // key. Errors are ignored, so unregistering keys that are absent still succeeds.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, platform::AsWide(key));
  RegDeleteKeyW(HKEY_CLASSES_ROOT, platform::AsWide(key));
}

}  // namespace

HMODULE ServerModule() { return g_module; }

}  // namespace emulator

using namespace emulator;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  const host::KnownFpEnvironment fp;
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    // No thread attach or detach notifications are wanted.
    DisableThreadLibraryCalls(instance);
    RegisterEmulatorClasses();
    try {
      StartLog(u"");
    } catch (...) {
      // The shared log name is only prepared; the library works without it.
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    StopLog();
  }
  // Called for every notification reason, after the log has been started or stopped.
  host::ReleaseRunTimeAtUnload(reason, reserved);
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  const host::KnownFpEnvironment fp;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // QueryInterface on the static factory counts as a server reference until the caller releases
  // it.
  if (IsEqualCLSID(rclsid, CLSID_AddInObject)) return g_objectFactory.QueryInterface(riid, ppv);
  if (IsEqualCLSID(rclsid, CLSID_PropPage)) return g_pageFactory.QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  const host::KnownFpEnvironment fp;
  return g_serverReferences == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  const host::KnownFpEnvironment fp;
  const bool ok = RegisterClassKeys(CLSID_AddInObject, kDescription, kProgId) &&
                  RegisterClassKeys(CLSID_PropPage, kPageDescription, nullptr);
  return ok ? S_OK : SELFREG_E_CLASS;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
  const host::KnownFpEnvironment fp;
  DeleteTree(kProgId);
  DeleteTree(u"CLSID\\" + GuidText(CLSID_AddInObject));
  DeleteTree(u"CLSID\\" + GuidText(CLSID_PropPage));
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllInstall(BOOL bInstall, LPCWSTR) {
  const host::KnownFpEnvironment fp;
  // The command-line text is ignored; the flag alone chooses between registering and
  // unregistering.
  return bInstall ? DllRegisterServer() : DllUnregisterServer();
}
