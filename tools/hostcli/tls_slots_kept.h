// What of the process a repeated action keeps (Windows only): for a host
// that loads and unloads a library again and again, which must end with as
// many free thread-local slots and open handles as it began with, and its
// heap no larger than a bound.
#pragma once

#if defined(_WIN32)

#include <functional>

namespace hostcli {

struct ProcessKept {
  long tlsSlots = 0;      // thread-local slots taken
  long handles = 0;       // handles open
  long long heapBytes = 0;  // bytes of heap blocks in use, every heap of the process
};

// Runs `cycle` `warmUp` times (what the process keeps for good, such as the
// slots and handles of system libraries loaded the first time, is taken
// then), measures, runs it `times` more and answers what it keeps now that
// it did not before.
ProcessKept KeptBy(int warmUp, int times, const std::function<void()>& cycle);

// The same for thread-local slots alone, after one cycle of warm-up.
long TlsSlotsKeptBy(int times, const std::function<void()>& cycle);

}  // namespace hostcli

#endif
