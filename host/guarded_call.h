// The one fault boundary around calls into a vendor library (Windows only).
// The call runs inside a frame that carries its own exception handler, as a
// __try block would: an exception the library handles itself never reaches
// it; one that would leave the library stops there, the library's frames are
// unwound (their own unwind handlers run) and the call returns as faulted.
// After every call, faulting or not, the x87 unit is emptied (a library
// stopped in the middle of a computation may have left values on its
// register stack, which both Windows ABIs hand over empty) and the caller's
// floating-point control (the x87 control word and MXCSR, callee-saved on
// both ABIs) is put back with no exception pending: a library may load a
// control of its own in any call, its load included. After a stack overflow
// the thread's stack guard page is put back, so that a later overflow is
// stopped as well.
//
// The boundary installs no handler of its own process-wide or thread-wide:
// its handler is reachable only while the frame is on the stack. (The
// Windows libraries link the thread library of the toolchain's C++ runtime
// statically; while one is loaded, that library keeps a vectored handler of
// its own for the thread-naming exception 0x406D1388.)
//
// Not contained, and so left to the host's own handling as if there were no
// boundary:
// - a fault in a thread the library starts (no boundary frame is on it);
// - a fault after which the thread holds the loader lock more often than on
//   entry (its recursion count is compared, so this holds also for a call
//   made while the thread holds the lock already, as process-attach code
//   does): a fault inside system code that loads a library or reads the
//   module list, and so any fault in a library's own initialisation code.
//   Stopping it would leave the lock taken once too often, and every later
//   library load or thread start would wait for ever. Inside process-attach
//   code the fault then reaches the system loader's own handler around the
//   library's entry point. Wine (8, both widths) has one: it swallows the
//   fault there and fails that library's load, but leaves the lock taken
//   once too often, so such a process still cannot start another thread;
// - a stack overflow whose report needs more stack than the system keeps
//   back for it (Wine keeps one page: a deep recursion of small frames can
//   end the process at its first overflow);
// - on x64, a fault inside a library frame without unwind data, which the
//   system cannot unwind past to reach the boundary;
// - on i686, a C++ exception thrown by host code that the library calls
//   back: it cannot pass the library's frames (see GuardedCall below).
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace host {

enum class FaultKind {
  kNone,
  kCrash,          // access violation, illegal instruction, division by zero...
  kStackOverflow,  // the library ran out of stack
  kBreakpoint,     // a breakpoint instruction with no debugger to take it
  kFloatingPoint,  // a floating-point exception the library left unmasked
  kCxxException,   // a C++ exception: another compiler's (0xE06D7363) or ours
  kOther,          // any other exception code
};

struct GuardedFault {
  FaultKind kind = FaultKind::kNone;
  uint32_t code = 0;  // the exception code; 0 for a C++ exception of ours
  std::string what;   // the message of a C++ exception of ours, when it has one
};

// The kind of an exception code.
FaultKind KindOfException(uint32_t code);

// "crash 0x<code>", "stack overflow 0x<code>", "breakpoint 0x<code>",
// "floating-point fault 0x<code>", "exception 0x<code>", or for a C++
// exception of ours "exception: <what>" ("exception" without a message).
std::string FaultDescription(const GuardedFault& fault);

// Runs fn(context) behind the boundary frame. True when fn returned; false
// when an exception left it, with *fault (may be null) describing it. fn must
// not throw a C++ exception of this module itself (on i686 it could not pass
// the frame): GuardedCall below catches those for a callable.
bool GuardedCall(void (*fn)(void*), void* context, GuardedFault* fault);

// Runs f() behind the boundary frame; a C++ exception of ours that f lets
// out is caught inside the frame and reported as kCxxException.
template <typename F>
bool GuardedCall(F&& f, GuardedFault* fault) {
  struct Context {
    std::remove_reference_t<F>* f;
    GuardedFault thrown;
  } context{&f, {}};
  auto trampoline = [](void* p) noexcept {
    auto* c = static_cast<Context*>(p);
    try {
      (*c->f)();
    } catch (const std::exception& e) {
      c->thrown.kind = FaultKind::kCxxException;
      try {
        c->thrown.what = e.what();
      } catch (...) {
      }
    } catch (...) {
      c->thrown.kind = FaultKind::kCxxException;
    }
  };
  if (!GuardedCall(+trampoline, &context, fault)) return false;
  if (context.thrown.kind == FaultKind::kNone) return true;
  if (fault != nullptr) *fault = std::move(context.thrown);
  return false;
}

}  // namespace host

#endif
