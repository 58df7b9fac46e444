// Allocations that fail on demand (see failing_allocations.h).
#include "failing_allocations.h"

#include <pthread.h>

#include <cstddef>

namespace failing_allocations {
namespace {

// The thread that called Arm; allocations on any other thread never fail.
pthread_t g_thread;
bool g_armed = false;     // waiting for the kit's answer
bool g_counting = false;  // the kit has answered
// 1-based position, counted from the kit's answer.
long g_failAt = 0;
bool g_andAfter = false;
long g_count = 0;
bool g_failed = false;

}  // namespace

// Counts only on the armed thread once Answered has run; Arm(2, true) lets the first allocation
// through and fails the second and every later one.
bool FailNow() {
  if (!g_counting || !pthread_equal(pthread_self(), g_thread)) return false;
  ++g_count;
  const bool fail = g_count == g_failAt || (g_andAfter && g_count > g_failAt);
  g_failed = g_failed || fail;
  return fail;
}

// Counting starts only if Arm came first.
void Answered() {
  if (g_armed) g_counting = true;
}

void Arm(long failAt, bool andAfter) {
  g_thread = pthread_self();
  g_failAt = failAt;
  g_andAfter = andAfter;
  g_count = 0;
  g_failed = false;
  g_counting = false;
  g_armed = true;
}

bool Disarm() {
  g_armed = false;
  g_counting = false;
  return g_failed;
}

}  // namespace failing_allocations

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_calloc(size_t count, size_t size);

// Exported so the kit can find it and report its answer.
__attribute__((visibility("default"))) void PexoAnswered() { failing_allocations::Answered(); }

// These replace the C library's allocators and pass each request to its __libc_ entry point unless
// FailNow says to fail.
void* malloc(size_t size) { return failing_allocations::FailNow() ? nullptr : __libc_malloc(size); }
void* realloc(void* block, size_t size) {
  return failing_allocations::FailNow() ? nullptr : __libc_realloc(block, size);
}
void* calloc(size_t count, size_t size) {
  return failing_allocations::FailNow() ? nullptr : __libc_calloc(count, size);
}
}
