// The three native exports: the host lists the class, creates the
// component with its exact class name and deletes it.
#include "exports.h"

#include "host_variant.h"
#include "mpos_quvo.h"
#include "text_helpers.h"

namespace {

const HostChar kClassName[] = u"mPosQuvo";
// Built once and returned on every call; the library's own.
HostChar* g_classNames = nullptr;

}  // namespace

HOST_EXPORT const HostChar* GetClassNames() {
  if (g_classNames == nullptr) host::CopyWideText(&g_classNames, kClassName);
  return g_classNames;
}

HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out) {
  if (out == nullptr || *out != nullptr) return 0;
  if (name == nullptr || host::TextOf(name) != kClassName) {
    *out = nullptr;
    return 0;
  }
  try {
    *out = new mPosQuvo();
  } catch (...) {
    *out = nullptr;
    return 0;
  }
  return static_cast<HostLong>(reinterpret_cast<intptr_t>(*out));
}

HOST_EXPORT HostLong DestroyObject(IComponentBase** component) {
  if (component == nullptr || *component == nullptr) return -1;
  host::DeleteComponent(*component);
  *component = nullptr;
  return 0;
}
