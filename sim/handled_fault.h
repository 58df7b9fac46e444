// A vendor library that meets an access violation and handles it itself, as
// one built with __try/__except or one probing memory through the system
// does; both stand-ins offer it as a fault mode after which they answer as
// usual. Windows only.
#pragma once

#include <windows.h>

#include "guarded_call.h"

// Provokes two access violations and handles both inside the library: a
// probe the system makes under its own handler, and a write under a frame
// handler of the library's own. True when both were handled there.
inline bool ProvokeHandledAccessViolations() {
  const bool probed = IsBadReadPtr(reinterpret_cast<const void*>(0x10), 4) != 0;
  host::GuardedFault fault;
  const bool caught = !host::GuardedCall(
      [] {
        volatile int* volatile address = nullptr;
        *address = 1;
      },
      &fault);
  return probed && caught && fault.kind == host::FaultKind::kCrash;
}
