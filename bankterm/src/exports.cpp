// The library's three native exports: the class name it offers, creation of
// a component for exactly that name, and its destruction.
#include <cstdint>
#include <new>

#include "component.h"
#include "text_helpers.h"

namespace {

const HostChar kClassName[] = u"KordanAcquiringTerminal";

// Built once on the first call and kept for the life of the library.
HostChar* g_classNames = nullptr;

}  // namespace

HOST_EXPORT const HostChar* GetClassNames() {
  if (g_classNames == nullptr) host::CopyWideText(&g_classNames, kClassName, 0);
  return g_classNames;
}

HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out) {
  if (out == nullptr || *out != nullptr) return 0;
  if (name == nullptr || host::TextOf(name) != kClassName) {
    *out = nullptr;
    return 0;
  }
  *out = new (std::nothrow) bankterm::KordanAcquiringTerminalNative(kClassName);
  return static_cast<HostLong>(reinterpret_cast<intptr_t>(*out));
}

HOST_EXPORT HostLong DestroyObject(IComponentBase** component) {
  if (component == nullptr || *component == nullptr) return -1;
  host::DeleteComponent(*component);
  *component = nullptr;
  return 0;
}
