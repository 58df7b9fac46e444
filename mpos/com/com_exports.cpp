// The in-process server's exports, C linkage under their plain names. Each
// sets up the factory list first (once per process), which also writes the
// host's programmatic identifier. Failures are answers: nothing thrown
// leaves an export. Each runs under the known floating-point environment
// and gives the host its own back.
#include <dlfcn.h>

#include <fstream>
#include <string>

#include "ax_server.h"
#include "fp_environment.h"
#include "host_types.h"

using mposcom::ComFactoryList;

namespace {

// The file this library was loaded from, as the server path to register.
std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryPath), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[4096];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

}  // namespace

HOST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  const host::KnownFpEnvironment known;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  try {
    const mposcom::ComClass* cls = ComFactoryList::Instance().Find(clsid);
    if (cls == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new mposcom::ClassFactory(*cls);
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HOST_EXPORT HRESULT DllCanUnloadNow() {
  const host::KnownFpEnvironment known;
  return mposcom::ModuleCount::Current() == 0 ? S_OK : S_FALSE;
}

HOST_EXPORT HRESULT DllRegisterServer() {
  const host::KnownFpEnvironment known;
  try {
    const std::string path = LibraryPath();
    if (path.empty()) return SELFREG_E_CLASS;
    return ComFactoryList::Instance().Register(path) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

HOST_EXPORT HRESULT DllUnregisterServer() {
  const host::KnownFpEnvironment known;
  try {
    return ComFactoryList::Instance().Unregister() ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

// Writes the type library's description (IDL) to the file at outputPath
// (UTF-8). version: empty or null for the library's own, else it must be
// that version. S_OK when written; E_INVALIDARG for another version or no
// path; E_FAIL when the file cannot be written.
HOST_EXPORT HRESULT DumpIDL(const char* outputPath, const char* version) {
  const host::KnownFpEnvironment known;
  try {
    if (outputPath == nullptr || *outputPath == 0) return E_INVALIDARG;
    if (version != nullptr && *version != 0 && std::string(version) != ComFactoryList::kTypeLibraryVersion)
      return E_INVALIDARG;
    const ComFactoryList& list = ComFactoryList::Instance();
    std::ofstream out(outputPath, std::ios::trunc);
    if (!out) return E_FAIL;
    list.WriteTypeDescription(out);
    out.flush();
    return out ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
