// The one fault boundary around calls into a vendor library (Windows only).
// The call runs inside a frame that carries its own exception handler, as a
// __try block would: an exception the library handles itself never reaches
// it; one that would leave the library stops there, the library's frames are
// unwound (their own unwind handlers run) and the call returns as faulted.
// Nothing process-wide or thread-wide is installed: the frame's handler is
// reachable only while the frame is on the stack.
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
  kCrash,         // access violation, illegal instruction, division by zero...
  kCxxException,  // a C++ exception: another compiler's (0xE06D7363) or ours
  kOther,         // any other exception code
};

struct GuardedFault {
  FaultKind kind = FaultKind::kNone;
  uint32_t code = 0;  // the exception code; 0 for a C++ exception of ours
  std::string what;   // the message of a C++ exception of ours, when it has one
};

// The kind of an exception code.
FaultKind KindOfException(uint32_t code);

// "crash 0x<code>", "exception 0x<code>", or for a C++ exception of ours
// "exception: <what>" ("exception" without a message).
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
