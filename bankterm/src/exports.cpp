// The library's three native exports: the class name it offers, creation of
// a component for exactly that name, and its destruction.
#include "component.h"
#include "native_exports.h"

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
