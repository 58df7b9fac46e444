// The bodies of the three native exports, which every native library has in
// the same form: GetClassNames, GetClassObject and DestroyObject. A library
// defines the exports under their plain names and calls these.
#pragma once

#include <cstdint>

#include "component_base.h"
#include "host_variant.h"
#include "text_helpers.h"

namespace host {

// GetClassNames: the text is built on the first call (CopyWideText, count 0)
// in *cell and the same pointer is returned on every later call; it belongs
// to the library and is never freed.
inline const HostChar* ClassNamesText(HostChar** cell, const HostChar* className) {
  if (*cell == nullptr) CopyWideText(cell, className, 0);
  return *cell;
}

// GetClassObject: nothing is created when *out is already set (answer 0).
// Otherwise create() makes the component when `name` equals `offered`
// exactly (any name when `offered` is null); the pointer is stored in *out
// and returned as a long. A name not offered, or a failed creation, stores
// null and answers 0. No exception leaves.
template <typename Create>
HostLong CreateComponent(const HostChar* name, IComponentBase** out, const HostChar* offered, Create create) {
  if (out == nullptr || *out != nullptr) return 0;
  if (offered != nullptr && (name == nullptr || TextOf(name) != TextOf(offered))) {
    *out = nullptr;
    return 0;
  }
  try {
    *out = create();
  } catch (...) {
    *out = nullptr;
  }
  return static_cast<HostLong>(reinterpret_cast<intptr_t>(*out));
}

// DestroyObject: -1 for a null component; otherwise deletes it through its
// destructor slot, clears the pointer and answers 0.
inline HostLong DestroyComponent(IComponentBase** component) {
  if (component == nullptr || *component == nullptr) return -1;
  DeleteComponent(*component);
  *component = nullptr;
  return 0;
}

}  // namespace host
