// The library's three native exports: the class name it offers, creation of
// a component for exactly that name, and its destruction.
#include <windows.h>

#include "component.h"
#include "native_exports.h"
#include "runtime_unload.h"

namespace {

const HostChar kClassName[] = u"KordanAcquiringTerminal";

// Built once on the first call and kept for the life of the library.
host::ClassNames g_classNames(kClassName);

}  // namespace

HOST_EXPORT const HostChar* GetClassNames() { return g_classNames.Text(); }

HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out) {
  return host::CreateComponent(name, out, kClassName,
                               [] { return new bankterm::KordanAcquiringTerminalNative(kClassName); });
}

HOST_EXPORT HostLong DestroyObject(IComponentBase** component) { return host::DestroyComponent(component); }

// The host loads and unloads the library as it needs it: at unload the
// library gives back what its run time keeps.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  host::ReleaseRunTimeAtUnload(reason, reserved);
  return TRUE;
}
