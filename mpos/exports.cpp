// The three native exports: the host lists the class, creates the
// component with its exact class name and deletes it. Each runs under the
// known floating-point environment and gives the host its own back.
#include "exports.h"

#include "fp_environment.h"
#include "mpos_quvo.h"
#include "native_exports.h"

namespace {

const HostChar kClassName[] = u"mPosQuvo";
// Built once and returned on every call; freed when the library unloads.
host::ClassNames g_classNames(kClassName);

}  // namespace

HOST_EXPORT const HostChar* GetClassNames() {
  const host::KnownFpEnvironment known;
  return g_classNames.Text();
}

HOST_EXPORT HostLong GetClassObject(const HostChar* name, IComponentBase** out) {
  const host::KnownFpEnvironment known;
  return host::CreateComponent(name, out, kClassName, [] { return new mPosQuvo(); });
}

HOST_EXPORT HostLong DestroyObject(IComponentBase** component) {
  const host::KnownFpEnvironment known;
  return host::DestroyComponent(component);
}
