// The boundary frame of guarded_call.h. A vendor library may be built by any
// compiler, so an exception it lets out reaches us as a Windows exception (an
// access violation, a C++ exception of its own runtime or of ours). The frame
// is a few lines of assembly whose exception handler is registered the way
// the platform compiler registers a __try block: x64 unwind data naming the
// handler, an fs:[0] record on i686. On a fault the handler unwinds the
// library's frames to ours and resumes at the frame's landing. What the
// library may have left behind that the caller relies on (floating-point
// control, after every call; the stack guard page) is put back.
#include "guarded_call.h"

#if defined(_WIN32)

#include <windows.h>

#include <cstdio>

namespace {

// What one guarded call hands its frame's handler.
struct FrameState {
  host::GuardedFault* fault;
  long loaderLockDepthOnEntry;
};

// How many times the calling thread holds the process's loader lock (the
// PEB's LoaderLock, a critical section; its layout is fixed by the
// platform's ABI): its recursion count when this thread owns it, else 0.
// Only the owner changes the count, so the owner reads it safely.
long LoaderLockDepth() {
  const char* peb;
#if defined(__x86_64__)
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
  const auto* lock = *reinterpret_cast<CRITICAL_SECTION* const*>(peb + 0x110);
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb));
  const auto* lock = *reinterpret_cast<CRITICAL_SECTION* const*>(peb + 0xA0);
#endif
  if (lock == nullptr) return 0;
  const auto owner = *static_cast<const volatile HANDLE*>(&lock->OwningThread);
  if (reinterpret_cast<DWORD_PTR>(owner) != GetCurrentThreadId()) return 0;
  return *static_cast<const volatile LONG*>(&lock->RecursionCount);
}

// Whether the handler stops this exception. A fault after which this thread
// holds the loader lock more often than on entry (it stopped inside system
// code that took the lock, also when the thread held it already, as in
// process-attach code) is one the process cannot survive: stopping it would
// leave the lock taken once too often for ever, so it goes on as if the
// boundary were not there.
bool Contain(FrameState* state, const EXCEPTION_RECORD* record) {
  if (LoaderLockDepth() > state->loaderLockDepthOnEntry) return false;
  state->fault->code = record->ExceptionCode;
  state->fault->kind = host::KindOfException(record->ExceptionCode);
  return true;
}

// The caller's floating-point control: the x87 control word and MXCSR.
struct FloatingPointControl {
  uint16_t x87 = 0;
  uint32_t mxcsr = 0;
};

FloatingPointControl SaveFloatingPointControl() {
  FloatingPointControl control;
  __asm__ volatile("fnstcw %0" : "=m"(control.x87));
  __asm__ volatile("stmxcsr %0" : "=m"(control.mxcsr));
  return control;
}

// Empties the x87 unit and loads the caller's control words again. A
// library stopped in the middle of a computation can leave values on the x87
// register stack as well as exception flags; both ABIs hand over the x87 unit
// empty at a call boundary, and with values left the caller's next push
// overflows the stack into a NaN (every double expression on i686, printf's
// and long double's arithmetic on x64). fninit empties the stack and clears
// the x87 flags; then the caller's control word is loaded, and MXCSR without
// the library's status bits.
void RestoreFloatingPointControl(const FloatingPointControl& control) {
  const uint32_t mxcsr = control.mxcsr & ~uint32_t{0x3F};
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(control.x87));
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// Puts the thread's stack guard page back after a stack overflow, which
// used it up: the lowest committed page of the stack becomes the guard again
// (the pages below it stay as the room the system needs to report the next
// overflow). Nothing is done when the guard is still there or the stack
// pointer is too close to it for a guard to fit.
void RestoreStackGuard() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const DWORD_PTR page = system.dwPageSize;
  MEMORY_BASIC_INFORMATION here;
  if (VirtualQuery(&here, &here, sizeof here) == 0) return;
  char* const stackPage = reinterpret_cast<char*>(reinterpret_cast<DWORD_PTR>(&here) & ~(page - 1));
  // From the bottom of the stack's reservation up to the first page that is
  // committed and accessible.
  char* at = static_cast<char*>(here.AllocationBase);
  MEMORY_BASIC_INFORMATION region;
  while (at < stackPage) {
    if (VirtualQuery(at, &region, sizeof region) == 0) return;
    if (region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD) != 0) return;
    if (region.State == MEM_COMMIT && (region.Protect & PAGE_NOACCESS) == 0) break;
    at = static_cast<char*>(region.BaseAddress) + region.RegionSize;
  }
  if (at + page >= stackPage) return;
  DWORD previous = 0;
  VirtualProtect(at, page, PAGE_READWRITE | PAGE_GUARD, &previous);
}

}  // namespace

// Runs fn(context); 0 when fn returned, 1 when the handler resumed at the
// landing after a fault (then *state->fault holds the exception's code).
extern "C" int host_guarded_frame(void (*fn)(void*), void* context, FrameState* state);
extern "C" char host_guard_landing[];

#if defined(__x86_64__)

// The frame: saves rbp, keeps the state pointer at [rbp-8], calls
// fn(context) and returns 0; the landing returns what the unwind left in rax.
// Its unwind data names host_guard_handler as its exception handler.
__asm__(
    ".text\n"
    ".globl host_guarded_frame\n"
    ".globl host_guard_landing\n"
    ".def host_guarded_frame; .scl 2; .type 32; .endef\n"
    ".seh_proc host_guarded_frame\n"
    "host_guarded_frame:\n"
    "  pushq %rbp\n"
    "  .seh_pushreg %rbp\n"
    "  movq %rsp, %rbp\n"
    "  .seh_setframe %rbp, 0\n"
    "  subq $48, %rsp\n"
    "  .seh_stackalloc 48\n"
    "  .seh_endprologue\n"
    "  .seh_handler host_guard_handler, @except\n"
    "  movq %r8, -8(%rbp)\n"
    "  movq %rcx, %rax\n"
    "  movq %rdx, %rcx\n"
    "  callq *%rax\n"
    "  xorl %eax, %eax\n"
    "host_guard_landing:\n"
    "  movq %rbp, %rsp\n"
    "  popq %rbp\n"
    "  retq\n"
    ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION host_guard_handler(EXCEPTION_RECORD* record,
                                                    void* establisherFrame, CONTEXT* context,
                                                    DISPATCHER_CONTEXT* dispatch) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  // The establisher frame is the frame's rbp; the state pointer sits below it.
  auto* state = *reinterpret_cast<FrameState**>(static_cast<char*>(establisherFrame) - 8);
  if (!Contain(state, record)) return ExceptionContinueSearch;
  // Unwind the library's frames (their handlers see the unwind) and resume
  // at the landing with 1 in rax.
  RtlUnwindEx(establisherFrame, host_guard_landing, record, reinterpret_cast<void*>(1), context,
              dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached
}

#elif defined(__i386__)

// The frame: saves the callee-saved registers and puts a handler record on
// the thread's chain, {next, handler, frame ebp, state pointer} at ebp-28,
// calls fn(context) and returns 0. The landing (also reached after a fault,
// with 1 in eax and ebp restored) puts the record's predecessor back at the
// head of the chain, which takes our record off.
__asm__(
    ".text\n"
    ".globl _host_guarded_frame\n"
    ".globl _host_guard_landing\n"
    "_host_guarded_frame:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl 16(%ebp)\n"
    "  pushl %ebp\n"
    "  pushl $_host_guard_handler\n"
    "  pushl %fs:0\n"
    "  movl %esp, %fs:0\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  xorl %eax, %eax\n"
    "_host_guard_landing:\n"
    "  movl -28(%ebp), %ecx\n"
    "  movl %ecx, %fs:0\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

// Unwinds every handler record above ours (each sees the unwind and is taken
// off the chain), then continues in our frame at the landing with 1 in eax.
// Written in assembly because RtlUnwind need not keep ebx, esi and edi.
// Called as host_guard_unwind(record, exceptionRecord); never returns.
__asm__(
    ".text\n"
    "_host_guard_unwind:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl $0\n"
    "  pushl 12(%ebp)\n"
    "  pushl $_host_guard_landing\n"
    "  pushl 8(%ebp)\n"
    "  call _RtlUnwind@16\n"
    "  movl 8(%ebp), %ecx\n"
    "  movl 8(%ecx), %ebp\n"
    "  movl $1, %eax\n"
    "  jmp _host_guard_landing\n");

struct GuardRecord {
  void* next;
  void* handler;
  DWORD frameEbp;
  FrameState* state;
};

extern "C" [[noreturn]] void host_guard_unwind(GuardRecord* record,
                                               EXCEPTION_RECORD* exceptionRecord);

extern "C" EXCEPTION_DISPOSITION __cdecl host_guard_handler(EXCEPTION_RECORD* record,
                                                            void* establisherFrame, CONTEXT*,
                                                            void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  auto* guard = static_cast<GuardRecord*>(establisherFrame);
  if (!Contain(guard->state, record)) return ExceptionContinueSearch;
  host_guard_unwind(guard, record);
}

#else
#error "the guarded call is written for x86 and x86-64"
#endif

namespace host {

FaultKind KindOfException(uint32_t code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
      return FaultKind::kCrash;
    case EXCEPTION_STACK_OVERFLOW:
      return FaultKind::kStackOverflow;
    case EXCEPTION_BREAKPOINT:
      return FaultKind::kBreakpoint;
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case 0xC00002B4u:  // several floating-point faults at once (SSE)
    case 0xC00002B5u:  // several floating-point traps at once (SSE)
      return FaultKind::kFloatingPoint;
    case 0xE06D7363u:  // the C++ exception of the platform compiler's runtime
      return FaultKind::kCxxException;
    default:
      return FaultKind::kOther;
  }
}

std::string FaultDescription(const GuardedFault& fault) {
  if (fault.kind == FaultKind::kCxxException && fault.code == 0)
    return fault.what.empty() ? std::string("exception") : "exception: " + fault.what;
  const char* name = "exception";
  switch (fault.kind) {
    case FaultKind::kCrash: name = "crash"; break;
    case FaultKind::kStackOverflow: name = "stack overflow"; break;
    case FaultKind::kBreakpoint: name = "breakpoint"; break;
    case FaultKind::kFloatingPoint: name = "floating-point fault"; break;
    default: break;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%s 0x%08lX", name, static_cast<unsigned long>(fault.code));
  return text;
}

bool GuardedCall(void (*fn)(void*), void* context, GuardedFault* fault) {
  GuardedFault local;
  FrameState state{fault != nullptr ? fault : &local, LoaderLockDepth()};
  *state.fault = GuardedFault{};
  const FloatingPointControl control = SaveFloatingPointControl();
  const bool returned = host_guarded_frame(fn, context, &state) == 0;
  // Faulting or not: a library may load a floating-point control of its own
  // (its run time's start-up code, or any call), which must not reach the
  // driver's arithmetic or the host.
  RestoreFloatingPointControl(control);
  if (returned) return true;
  if (state.fault->code == EXCEPTION_STACK_OVERFLOW) RestoreStackGuard();
  return false;
}

}  // namespace host

#endif
