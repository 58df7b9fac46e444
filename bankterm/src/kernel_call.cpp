// Calls into the terminal library go through the host's boundary frame: an
// exception the library lets out (an access violation, a C++ exception of
// its own runtime or of ours) comes back as a faulted call; what the library
// handles itself stays its own.
#include "kernel_call.h"

#if defined(_WIN32)

#include "guarded_call.h"

namespace bankterm {

KernelOutcome CallKernelGuarded(CallKdKernel* kernel, uint32_t code, GateRequest* request,
                                GateAnswer* answer) {
  KernelOutcome outcome;
  outcome.faulted =
      !host::GuardedCall([&] { outcome.result = kernel(code, request, answer); }, nullptr);
  if (outcome.faulted) outcome.result = 0;
  return outcome;
}

HMODULE LoadLibraryGuarded(const wchar_t* path, DWORD flags) {
  HMODULE module = nullptr;
  if (!host::GuardedCall([&] { module = LoadLibraryExW(path, nullptr, flags); }, nullptr))
    return nullptr;
  return module;
}

}  // namespace bankterm

#endif
