// The bodies of the three native exports, which every native library has in
// the same form: GetClassNames, GetClassObject and DestroyObject. A library
// defines the exports under their plain names and calls these. Each body runs
// under the known floating-point environment and hands the host its own back
// (fp_environment.h): creating and destroying a component may run the
// driver's arithmetic and load or unload a vendor library.
#pragma once

#include <cstdint>

#include "component_base.h"
#include "fp_environment.h"
#include "host_variant.h"
#include "text_helpers.h"

namespace host {

// GetClassNames: the library's one class-name text. A library keeps one
// ClassNames at namespace scope; its text is built on the first call
// (CopyWideText, count 0) and the same pointer is returned on every later
// call. The text belongs to the library: it is freed when the library is
// unloaded (the static's destructor runs then), so a host that loads and
// unloads the library again and again loses no block. Built without a lock:
// the host calls the exports on its own thread.
class ClassNames {
 public:
  constexpr explicit ClassNames(const HostChar* className) : className_(className) {}
  ~ClassNames() { delete[] text_; }
  ClassNames(const ClassNames&) = delete;
  ClassNames& operator=(const ClassNames&) = delete;

  // Null when the text cannot be built (memory exhausted); a later call
  // tries again.
  const HostChar* Text() noexcept {
    const KnownFpEnvironment known;
    if (text_ == nullptr) {
      try {
        CopyWideText(&text_, className_, 0);
      } catch (...) {
        return nullptr;
      }
    }
    return text_;
  }

 private:
  const HostChar* className_;
  HostChar* text_ = nullptr;
};

// GetClassObject: nothing is created when *out is already set (answer 0).
// Otherwise create() makes the component when `name` equals `offered`
// exactly (any name when `offered` is null); the pointer is stored in *out
// and returned as a long. A name not offered, or a failed creation, stores
// null and answers 0. No exception leaves.
template <typename Create>
HostLong CreateComponent(const HostChar* name, IComponentBase** out, const HostChar* offered, Create create) {
  const KnownFpEnvironment known;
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
  const KnownFpEnvironment known;
  if (component == nullptr || *component == nullptr) return -1;
  DeleteComponent(*component);
  *component = nullptr;
  return 0;
}

}  // namespace host
