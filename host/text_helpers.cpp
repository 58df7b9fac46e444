// Bounded 16-bit text copy and exact name lookup shared by the native drivers.
#include "text_helpers.h"

#include "host_variant.h"

namespace host {

size_t CopyWideText(HostChar** destination, const HostChar* source, size_t count) {
  if (destination == nullptr) return 0;
  // Count 0 becomes the source length plus one, so "abc" gives 4 and the zero fill leaves a
  // terminator. A null source gives 1.
  if (count == 0) count = (source ? TextLength(source) : 0) + 1;
  if (*destination == nullptr) *destination = new HostChar[count];
  HostChar* out = *destination;
  // Zeroing all count units first supplies both the terminator and the padding after a shorter
  // source.
  for (size_t i = 0; i < count; ++i) out[i] = 0;
  size_t copied = 0;
  if (source != nullptr) {
    // Copying stops at count or at the source's zero, whichever comes first.
    while (copied < count && source[copied] != 0) {
      out[copied] = source[copied];
      ++copied;
    }
  }
  return copied;
}

size_t CopyWideText(HostChar** destination, const HostChar* source) {
  return CopyWideText(destination, source, 0);
}

HostLong FindName(const HostChar* const* names, const HostChar* name, HostLong size) {
  if (names == nullptr || name == nullptr) return -1;
  for (HostLong i = 0; i < size; ++i) {
    const HostChar* entry = names[i];
    // Null entries are skipped rather than compared.
    if (entry == nullptr) continue;
    // The loop advances while both texts match. A match needs both to end at the same k, so a
    // prefix in either direction fails.
    size_t k = 0;
    while (entry[k] != 0 && entry[k] == name[k]) ++k;
    if (entry[k] == 0 && name[k] == 0) return i;
  }
  return -1;
}

}  // namespace host
