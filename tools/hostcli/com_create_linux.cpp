// Linux: no COM runtime. The stand-in does what it would do through the
// server's own exports: DllRegisterServer, the class of the programmatic
// identifier read back from the registry stand-in, DllGetClassObject and the
// class factory.
#include <cstdio>

#include "com_component.h"
#include "registry_store.h"

namespace hostcli {
namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);

}  // namespace

std::string RegistrationHint() {
  if (!host::RegistryStore::DefaultPath().empty()) return {};
  return std::string(": the registry stand-in is not set; name its file in the variable ") +
         host::RegistryStore::kEnvironmentVariable + " (such as " + host::RegistryStore::kEnvironmentVariable +
         "=/tmp/zemvo-registry.txt; a missing file starts empty)";
}

std::unique_ptr<ComComponent> OpenComAddIn(const std::string& libraryPath, const std::u16string& progId,
                                           std::string* error, bool offersErrorLog) {
  // The library stays loaded from here on and moves into the component, so the objects' code
  // outlives them; registration runs before the class lookup below.
  DynamicLibrary library;
  if (!library.Load(libraryPath, error)) return nullptr;
  if (!CallServerEntry(library, "DllRegisterServer", libraryPath, error)) return nullptr;
  auto getClassObject = library.Function<GetClassObjectEntry>("DllGetClassObject");
  if (getClassObject == nullptr) {
    if (error) *error = "library '" + libraryPath + "' lacks the export DllGetClassObject";
    return nullptr;
  }
  // Text starting with '{' is taken as a class identifier as it stands; any other text, an empty
  // one included, is looked up as the default (empty-named) value of
  // HKEY_CLASSES_ROOT\<progId>\Clsid.
  std::u16string clsidText = progId;
  if (progId.empty() || progId[0] != u'{') {
    host::RegistryStore registry;
    std::string value;
    if (!registry.Load() ||
        !registry.ReadValue("HKEY_CLASSES_ROOT\\" + ToUtf8(progId) + "\\Clsid", "", &value)) {
      // The message names the store's file, or says the variable is unset when the store's path is
      // empty.
      if (error)
        *error = "no COM class is registered as '" + ToUtf8(progId) + "' (registry stand-in: " +
                 (registry.path().empty() ? std::string("ZEMVO_REGISTRY is not set") : registry.path()) + ")";
      return nullptr;
    }
    clsidText = FromUtf8(value);
  }
  CLSID clsid;
  if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) {
    if (error) *error = "'" + ToUtf8(clsidText) + "' is not a class identifier";
    return nullptr;
  }
  void* p = nullptr;
  // Only the class factory comes from the export; the object is then created and asked for
  // IUnknown alone, leaving the other interfaces to Adopt.
  const HRESULT got = getClassObject(clsid, IID_IClassFactory, &p);
  if (FAILED(got) || p == nullptr) {
    if (error) *error = "DllGetClassObject of '" + libraryPath + "' failed with " + HresultText(got);
    return nullptr;
  }
  auto* factory = static_cast<IClassFactory*>(p);
  IUnknown* object = nullptr;
  const HRESULT created = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
  // The factory is released whether or not creation worked; a created object holds its own
  // reference.
  factory->Release();
  if (FAILED(created) || object == nullptr) {
    if (error) *error = "the class factory of '" + ToUtf8(progId) + "' failed with " + HresultText(created);
    return nullptr;
  }
  // Adopt takes over the one reference on object together with the library.
  return ComComponent::Adopt(object, std::move(library), error, offersErrorLog);
}

}  // namespace hostcli
