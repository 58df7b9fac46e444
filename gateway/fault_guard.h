// Runs a call into the vendor's module so that a crash inside it (an access
// violation and the like) or a C++ exception it throws comes back as a
// failure with a description, and the host process survives. Used around
// every call into the authorisation module; calls may nest.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace gateway {

namespace detail {
// Runs fn(context); false with *fault set when fn crashed.
bool RunWithCrashGuard(void (*fn)(void*), void* context, std::string* fault);
}  // namespace detail

// True when f ran to its end; otherwise *fault describes what happened.
template <typename F>
bool GuardedCall(F&& f, std::string* fault) {
  struct Context {
    F* f;
    std::string thrown;
    bool threw = false;
  } context{&f, {}, false};
  auto trampoline = [](void* p) {
    auto* c = static_cast<Context*>(p);
    try {
      (*c->f)();
    } catch (const std::exception& e) {
      c->threw = true;
      c->thrown = std::string("exception: ") + e.what();
    } catch (...) {
      c->threw = true;
      c->thrown = "exception";
    }
  };
  if (!detail::RunWithCrashGuard(trampoline, &context, fault)) return false;
  if (context.threw) {
    *fault = std::move(context.thrown);
    return false;
  }
  return true;
}

}  // namespace gateway
