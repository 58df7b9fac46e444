// The boundary frame of guarded_call.h. A vendor library may be built by any
// compiler, so an exception it lets out reaches us as a Windows exception (an
// access violation, a C++ exception of its own runtime or of ours). The frame
// is a few lines of assembly whose exception handler is registered the way
// the platform compiler registers a __try block: x64 unwind data naming the
// handler, an fs:[0] record on i686. On a fault the handler unwinds the
// library's frames to ours and resumes at the frame's landing.
#include "guarded_call.h"

#if defined(_WIN32)

#include <windows.h>

#include <cstdio>

// Runs fn(context); 0 when fn returned, 1 when the handler resumed at the
// landing after a fault (then *fault holds the exception's code).
extern "C" int host_guarded_frame(void (*fn)(void*), void* context, host::GuardedFault* fault);
extern "C" char host_guard_landing[];

namespace {

void RecordFault(host::GuardedFault* fault, const EXCEPTION_RECORD* record) {
  fault->code = record->ExceptionCode;
  fault->kind = host::KindOfException(record->ExceptionCode);
}

}  // namespace

#if defined(__x86_64__)

// The frame: saves rbp, keeps the fault pointer at [rbp-8], calls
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
  // The establisher frame is the frame's rbp; the fault pointer sits below it.
  auto* fault = *reinterpret_cast<host::GuardedFault**>(static_cast<char*>(establisherFrame) - 8);
  RecordFault(fault, record);
  // Unwind the library's frames (their handlers see the unwind) and resume
  // at the landing with 1 in rax.
  RtlUnwindEx(establisherFrame, host_guard_landing, record, reinterpret_cast<void*>(1), context,
              dispatch->HistoryTable);
  return ExceptionContinueSearch;  // not reached
}

#elif defined(__i386__)

// The frame: saves the callee-saved registers and puts a handler record on
// the thread's chain, {next, handler, frame ebp, fault pointer} at ebp-28,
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
  host::GuardedFault* fault;
};

extern "C" [[noreturn]] void host_guard_unwind(GuardRecord* record,
                                               EXCEPTION_RECORD* exceptionRecord);

extern "C" EXCEPTION_DISPOSITION __cdecl host_guard_handler(EXCEPTION_RECORD* record,
                                                            void* establisherFrame, CONTEXT*,
                                                            void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  auto* guard = static_cast<GuardRecord*>(establisherFrame);
  RecordFault(guard->fault, record);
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
    case 0xE06D7363u:  // the C++ exception of the platform compiler's runtime
      return FaultKind::kCxxException;
    default:
      return FaultKind::kOther;
  }
}

std::string FaultDescription(const GuardedFault& fault) {
  if (fault.kind == FaultKind::kCxxException && fault.code == 0)
    return fault.what.empty() ? std::string("exception") : "exception: " + fault.what;
  char text[32];
  std::snprintf(text, sizeof text,
                fault.kind == FaultKind::kCrash ? "crash 0x%08lX" : "exception 0x%08lX",
                static_cast<unsigned long>(fault.code));
  return text;
}

bool GuardedCall(void (*fn)(void*), void* context, GuardedFault* fault) {
  GuardedFault local;
  GuardedFault* out = fault != nullptr ? fault : &local;
  *out = GuardedFault{};
  return host_guarded_frame(fn, context, out) == 0;
}

}  // namespace host

#endif
