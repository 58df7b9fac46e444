// Windows: the server registers itself (DllRegisterServer), then the add-in
// is created from its programmatic identifier with CoCreateInstance, as the
// host does.
#include <windows.h>

#include "com_component.h"

namespace hostcli {
namespace {

// The static makes the first call initialise COM as a single-threaded apartment and later calls
// repeat that cached answer. RPC_E_CHANGED_MODE means the thread already runs in another
// apartment, where COM is still usable.
bool EnsureCom(std::string* error) {
  static HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
    if (error) *error = "COM could not be initialised";
    return false;
  }
  return true;
}

}  // namespace

// Windows has its own registry: nothing to name.
std::string RegistrationHint() { return {}; }

std::unique_ptr<ComComponent> OpenComAddIn(const std::string& libraryPath, const std::u16string& progId,
                                           std::string* error, bool offersErrorLog) {
  if (!EnsureCom(error)) return nullptr;
  DynamicLibrary library;
  if (!library.Load(libraryPath, error)) return nullptr;
  if (!CallServerEntry(library, "DllRegisterServer", libraryPath, error)) return nullptr;
  CLSID clsid;
  // char16_t and the OLE wide character share one 16-bit layout on Windows, so the text is
  // reinterpreted without copying.
  const auto* text = reinterpret_cast<LPCOLESTR>(progId.c_str());
  // A leading '{' means a class identifier in text; anything else, empty included, is resolved as
  // a programmatic identifier through the registry.
  const HRESULT found = progId.empty() || progId[0] != u'{' ? CLSIDFromProgID(text, &clsid)
                                                             : CLSIDFromString(const_cast<LPOLESTR>(text), &clsid);
  if (FAILED(found)) {
    if (error) *error = "no COM class is registered as '" + ToUtf8(progId) + "'";
    return nullptr;
  }
  IUnknown* object = nullptr;
  // CLSCTX_INPROC_SERVER keeps the object in this process.
  const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                           reinterpret_cast<void**>(&object));
  if (FAILED(created) || object == nullptr) {
    if (error) *error = "CoCreateInstance of '" + ToUtf8(progId) + "' failed with " + HresultText(created);
    return nullptr;
  }
  return ComComponent::Adopt(object, std::move(library), error, offersErrorLog);
}

}  // namespace hostcli
