// How many thread-local slots of the process a repeated action keeps taken
// (Windows only): for a host that loads and unloads a library again and
// again, which must end with as many free slots as it began with.
#pragma once

#if defined(_WIN32)

#include <functional>

namespace hostcli {

// Runs `cycle` once (what the process keeps for good, such as the slots of
// system libraries loaded the first time, is taken then), counts the free
// slots, runs it `times` more and answers how many fewer are free now.
long TlsSlotsKeptBy(int times, const std::function<void()>& cycle);

}  // namespace hostcli

#endif
