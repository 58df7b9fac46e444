// Guarded calls into the terminal library. The library may be built by any
// compiler, so an exception it lets out reaches us as a Windows exception
// (an access violation, a C++ exception of its own runtime or of ours). The
// call goes through a small assembly frame that carries its own exception
// handler, as a __try block would: exceptions the library handles itself
// never reach it; one that would leave the library is stopped there, the
// library's frames are unwound and the call returns marked as faulted.
#include "kernel_call.h"

#if defined(_WIN32)

#include <windows.h>

// Returns the 32-bit result in the low half; bit 32 set means faulted.
extern "C" uint64_t bankterm_guarded_call(CallKdKernelAddress kernel, uint32_t code,
                                          void* request, void* answer);
extern "C" char bankterm_guard_landing[];

namespace {
constexpr uint64_t kFaulted = uint64_t{1} << 32;
}

#if defined(__x86_64__)

// The frame: saves rbp, calls kernel(code, request, answer), and returns.
// Its unwind data names bankterm_guard_handler as its exception handler.
__asm__(
    ".text\n"
    ".globl bankterm_guarded_call\n"
    ".globl bankterm_guard_landing\n"
    ".def bankterm_guarded_call; .scl 2; .type 32; .endef\n"
    ".seh_proc bankterm_guarded_call\n"
    "bankterm_guarded_call:\n"
    "  pushq %rbp\n"
    "  .seh_pushreg %rbp\n"
    "  movq %rsp, %rbp\n"
    "  .seh_setframe %rbp, 0\n"
    "  subq $32, %rsp\n"
    "  .seh_stackalloc 32\n"
    "  .seh_endprologue\n"
    "  .seh_handler bankterm_guard_handler, @except\n"
    "  movq %rcx, %rax\n"
    "  movl %edx, %ecx\n"
    "  movq %r8, %rdx\n"
    "  movq %r9, %r8\n"
    "  callq *%rax\n"
    "  movl %eax, %eax\n"
    "bankterm_guard_landing:\n"
    "  movq %rbp, %rsp\n"
    "  popq %rbp\n"
    "  retq\n"
    ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION bankterm_guard_handler(EXCEPTION_RECORD* record,
                                                        void* establisherFrame, CONTEXT* context,
                                                        DISPATCHER_CONTEXT* dispatch) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  // Unwind the library's frames and resume at the landing with the marker.
  RtlUnwindEx(establisherFrame, bankterm_guard_landing, record,
              reinterpret_cast<void*>(kFaulted), context, dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached
}

#elif defined(__i386__)

// The frame: saves the callee-saved registers, puts a handler record on the
// thread's chain (fs:[0]) holding {next, handler, our ebp}, calls
// kernel(code, request, answer) and takes the record off again.
__asm__(
    ".text\n"
    ".globl _bankterm_guarded_call\n"
    ".globl _bankterm_guard_landing\n"
    "_bankterm_guarded_call:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebp\n"
    "  pushl $_bankterm_guard_handler\n"
    "  pushl %fs:0\n"
    "  movl %esp, %fs:0\n"
    "  pushl 20(%ebp)\n"
    "  pushl 16(%ebp)\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  xorl %edx, %edx\n"
    "_bankterm_guard_landing:\n"
    "  movl -24(%ebp), %ecx\n"
    "  movl %ecx, %fs:0\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

struct GuardRecord {
  void* next;
  void* handler;
  DWORD frameEbp;
};

extern "C" EXCEPTION_DISPOSITION __cdecl bankterm_guard_handler(EXCEPTION_RECORD* record,
                                                                void* establisherFrame,
                                                                CONTEXT* context, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  // Resume at the landing in our frame; it takes the library's handler
  // records off the chain together with ours.
  const auto* guard = static_cast<const GuardRecord*>(establisherFrame);
  context->Ebp = guard->frameEbp;
  context->Esp = reinterpret_cast<DWORD>(establisherFrame);
  context->Eip = reinterpret_cast<DWORD>(bankterm_guard_landing);
  context->Eax = 0;
  context->Edx = 1;
  return ExceptionContinueExecution;
}

#else
#error "the guarded library call is written for x86 and x86-64"
#endif

namespace bankterm {

KernelOutcome CallKernelGuarded(CallKdKernel* kernel, uint32_t code, GateRequest* request,
                                GateAnswer* answer) {
  KernelOutcome outcome;
  uint64_t packed = kFaulted;
  try {
    packed = bankterm_guarded_call(kernel, code, request, answer);
  } catch (...) {
    packed = kFaulted;
  }
  outcome.faulted = (packed & kFaulted) != 0;
  outcome.result = static_cast<uint32_t>(packed);
  return outcome;
}

}  // namespace bankterm

#endif
