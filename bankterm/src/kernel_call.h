// The terminal library's single entry point, declared once, and the guarded
// way every call into it is made: a C++ exception or a processor fault raised
// inside the library becomes a fault result instead of ending the process.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <cstdint>

#include "gate_blocks.h"

namespace bankterm {

// uint32 _call_kd_kernel(uint32 code, request*, answer*), C calling convention.
extern "C" typedef uint32_t __cdecl CallKdKernel(uint32_t code, GateRequest* request,
                                                 GateAnswer* answer);
inline constexpr char kKernelExport[] = "_call_kd_kernel";

struct KernelOutcome {
  bool faulted = false;  // an exception left the library; result is meaningless
  uint32_t result = 0;   // the entry's result
};

// Calls the entry once. Exceptions the library handles itself stay its own;
// one that would otherwise end the process (an access violation, a foreign
// C++ exception) brings the call back here as faulted.
KernelOutcome CallKernelGuarded(CallKdKernel* kernel, uint32_t code, GateRequest* request,
                                GateAnswer* answer);

// Loads the library behind the same boundary; a fault stopped there counts
// as a library that does not load (null). The library's initialisation code
// runs while the system loader holds its lock, so a fault in it is not
// stopped: it ends the process as it would without the boundary
// (guarded_call.h).
HMODULE LoadLibraryGuarded(const wchar_t* path, DWORD flags);

}  // namespace bankterm

#endif
