// Calls an interface operation by its table index through a raw function
// pointer, the way a host compiled elsewhere does: a shifted slot in our
// declarations then calls the wrong operation and fails a test.
#pragma once

#include <cstddef>

#include "host_types.h"

namespace hostcli {

template <typename R, typename... Args>
R CallSlot(const void* interfacePointer, size_t slot, Args... args) {
#if defined(_WIN32) && !defined(_WIN64)
  using Fn = R(__thiscall*)(const void*, Args...);
#else
  using Fn = R (*)(const void*, Args...);
#endif
  Fn const* table = *static_cast<Fn const* const*>(interfacePointer);
  return table[slot](interfacePointer, args...);
}

// Slot numbers of the host's native interfaces. On Linux (g++ layout) the
// destructor takes two entries, so every operation after it moves by one.
#if defined(_WIN32)
constexpr size_t kDestructorEntries = 1;
#else
constexpr size_t kDestructorEntries = 2;
#endif
constexpr size_t Slot(size_t contractSlot) {
  return contractSlot == 0 ? 0 : contractSlot - 1 + kDestructorEntries;
}

}  // namespace hostcli
