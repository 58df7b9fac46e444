// Crash guard for vendor calls. While a guard is active on the faulting
// thread, two handlers jump back to the guard's frame (GCC's builtin
// setjmp/longjmp: registers only, no unwinding through the vendor's frames):
// - a vectored handler, at once, for crashes (access violation and alike);
// - the process's top-level filter, installed only while guards run, for
//   any other exception that nothing handled (for example the C++ exception
//   of a module built by another compiler), so the module may still catch
//   its own exceptions first.
// Outside a guard both leave exceptions to the process's own handling.
#include "fault_guard.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace gateway::detail {
namespace {

struct GuardFrame {
  void* jump[5];
  GuardFrame* previous;
  DWORD code;
  // 32-bit Windows chains frame-based handlers through the thread block; the
  // vendor's frames left by the jump must not stay in that chain.
  void* handlerChain;
};

// The head of that chain is the first word of the thread block (fs:0).
void* HandlerChain() {
  void* chain = nullptr;
#if defined(__i386__)
  __asm__ volatile("movl %%fs:0, %0" : "=r"(chain));
#endif
  return chain;
}

void RestoreHandlerChain([[maybe_unused]] void* chain) {
#if defined(__i386__)
  __asm__ volatile("movl %0, %%fs:0" : : "r"(chain) : "memory");
#endif
}

DWORD g_tlsIndex = TLS_OUT_OF_INDEXES;

bool IsCrash(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
      return true;
    default:
      return false;
  }
}

LONG CALLBACK CrashHandler(EXCEPTION_POINTERS* info) {
  auto* frame = static_cast<GuardFrame*>(TlsGetValue(g_tlsIndex));
  if (frame == nullptr || !IsCrash(info->ExceptionRecord->ExceptionCode))
    return EXCEPTION_CONTINUE_SEARCH;
  frame->code = info->ExceptionRecord->ExceptionCode;
  __builtin_longjmp(frame->jump, 1);
}

std::mutex g_filterMutex;
int g_activeGuards = 0;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

LONG WINAPI UnhandledInGuard(EXCEPTION_POINTERS* info) {
  auto* frame = static_cast<GuardFrame*>(TlsGetValue(g_tlsIndex));
  if (frame == nullptr)
    return g_previousFilter != nullptr ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
  frame->code = info->ExceptionRecord->ExceptionCode;
  __builtin_longjmp(frame->jump, 1);
}

// The filter is process-wide: the first running guard installs it and the
// last one puts the previous filter back, so it never outlives a call.
void EnterGuard() {
  std::lock_guard<std::mutex> lock(g_filterMutex);
  if (g_activeGuards++ == 0) g_previousFilter = SetUnhandledExceptionFilter(UnhandledInGuard);
}
void LeaveGuard() {
  std::lock_guard<std::mutex> lock(g_filterMutex);
  if (--g_activeGuards == 0) SetUnhandledExceptionFilter(g_previousFilter);
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_tlsIndex = TlsAlloc();
    AddVectoredExceptionHandler(1, CrashHandler);
  });
}

}  // namespace

__attribute__((noinline)) bool RunWithCrashGuard(void (*fn)(void*), void* context,
                                                 std::string* fault) {
  InstallOnce();
  if (g_tlsIndex == TLS_OUT_OF_INDEXES) {  // no guard possible: run plainly
    fn(context);
    return true;
  }
  volatile GuardFrame frame{};
  GuardFrame* self = const_cast<GuardFrame*>(&frame);
  self->previous = static_cast<GuardFrame*>(TlsGetValue(g_tlsIndex));
  self->handlerChain = HandlerChain();
  EnterGuard();
  if (__builtin_setjmp(self->jump) != 0) {
    RestoreHandlerChain(self->handlerChain);
    TlsSetValue(g_tlsIndex, self->previous);
    LeaveGuard();
    char text[64];
    std::snprintf(text, sizeof text, IsCrash(self->code) ? "crash 0x%08lX" : "exception 0x%08lX",
                  static_cast<unsigned long>(self->code));
    if (fault) *fault = text;
    return false;
  }
  TlsSetValue(g_tlsIndex, self);
  fn(context);
  TlsSetValue(g_tlsIndex, self->previous);
  LeaveGuard();
  return true;
}

}  // namespace gateway::detail
