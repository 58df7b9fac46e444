// The boundary frame around vendor calls: what it stops, what it leaves to
// the callee, and that it leaves nothing installed behind.
#include "guarded_call.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <stdexcept>

namespace {

constexpr DWORD kForeignCxx = 0xE06D7363;  // another compiler's C++ throw
constexpr DWORD kOtherCode = 0xE0424242;
constexpr DWORD kProbeCode = 0xE0515151;  // raised outside any guard

// A write through a null pointer the compiler cannot see as null.
void Crash() {
  volatile int* volatile address = nullptr;
  *address = 1;
}

// The head of the thread's handler chain (i686); null on x64, which has none.
void* ChainHead() {
  void* head = nullptr;
#if defined(__i386__)
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
#endif
  return head;
}

TEST(GuardedCall, ReturnsNormallyWithTheCalleesResult) {
  int result = 0;
  host::GuardedFault fault;
  EXPECT_TRUE(host::GuardedCall([&] { result = 42; }, &fault));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(fault.kind, host::FaultKind::kNone);
  // The plain form with a context, and without a fault to fill.
  int counter = 0;
  EXPECT_TRUE(host::GuardedCall([](void* c) { ++*static_cast<int*>(c); }, &counter, nullptr));
  EXPECT_EQ(counter, 1);
}

TEST(GuardedCall, AnExceptionLeavingTheCalleeComesBackAsAFault) {
  struct Row {
    const char* name;
    void (*raise)();
    host::FaultKind kind;
    uint32_t code;
    const char* description;
  };
  const Row rows[] = {
      {"access violation", Crash, host::FaultKind::kCrash, 0xC0000005, "crash 0xC0000005"},
      {"another compiler's C++ exception",
       [] { RaiseException(kForeignCxx, EXCEPTION_NONCONTINUABLE, 0, nullptr); },
       host::FaultKind::kCxxException, kForeignCxx, "exception 0xE06D7363"},
      {"other exception code", [] { RaiseException(kOtherCode, 0, 0, nullptr); },
       host::FaultKind::kOther, kOtherCode, "exception 0xE0424242"},
      {"a C++ exception of ours",
       [] { throw std::runtime_error("callee failed"); }, host::FaultKind::kCxxException, 0,
       "exception: callee failed"},
      {"a C++ exception of ours without a message", [] { throw 7; },
       host::FaultKind::kCxxException, 0, "exception"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    void* head = ChainHead();
    bool after = false;
    host::GuardedFault fault;
    EXPECT_FALSE(host::GuardedCall(
        [&] {
          r.raise();
          after = true;
        },
        &fault));
    EXPECT_FALSE(after);
    EXPECT_EQ(fault.kind, r.kind);
    EXPECT_EQ(fault.code, r.code);
    EXPECT_EQ(host::FaultDescription(fault), r.description);
    EXPECT_EQ(ChainHead(), head);
  }
}

TEST(GuardedCall, WhatTheCalleeHandlesItselfNeverReachesTheGuard) {
  struct Row {
    const char* name;
    bool (*handleInside)();  // true when the callee handled its own fault
  };
  const Row rows[] = {
      // A frame handler of the callee's own below ours.
      {"its own frame handler",
       [] {
         host::GuardedFault inner;
         return !host::GuardedCall([] { Crash(); }, &inner) &&
                inner.kind == host::FaultKind::kCrash;
       }},
      // The system probes memory under a handler of its own.
      {"IsBadReadPtr", [] { return IsBadReadPtr(reinterpret_cast<void*>(0x10), 4) != 0; }},
      // A C++ throw caught inside the callee.
      {"try block", [] {
         try {
           throw std::runtime_error("inside");
         } catch (const std::exception&) {
           return true;
         }
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bool handled = false;
    bool finished = false;
    host::GuardedFault fault;
    EXPECT_TRUE(host::GuardedCall(
        [&] {
          handled = r.handleInside();
          finished = true;
        },
        &fault));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(finished);
    EXPECT_EQ(fault.kind, host::FaultKind::kNone);
  }
}

#if defined(__i386__)
// On i686 the guard unwinds the callee's frames before it resumes: a handler
// record the callee put on the thread's chain (fs:[0]) sees the unwind and is
// taken off. (On x64 the system's table-driven unwind does the same.)
int g_calleeUnwinds = 0;

struct HandlerRecord {
  void* next;
  void* handler;
};

EXCEPTION_DISPOSITION __cdecl CountUnwinds(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  if (record->ExceptionFlags & EXCEPTION_UNWINDING) ++g_calleeUnwinds;
  return ExceptionContinueSearch;
}

void CrashUnderOwnHandler() {
  HandlerRecord record{ChainHead(), reinterpret_cast<void*>(CountUnwinds)};
  __asm__ volatile("movl %0, %%fs:0" : : "r"(&record) : "memory");
  Crash();
  __asm__ volatile("movl %0, %%fs:0" : : "r"(record.next) : "memory");  // not reached
}

TEST(GuardedCall, TheCalleesFrameHandlersSeeTheUnwind) {
  g_calleeUnwinds = 0;
  void* head = ChainHead();
  host::GuardedFault fault;
  EXPECT_FALSE(host::GuardedCall([](void*) { CrashUnderOwnHandler(); }, nullptr, &fault));
  EXPECT_EQ(fault.kind, host::FaultKind::kCrash);
  EXPECT_EQ(g_calleeUnwinds, 1);
  EXPECT_EQ(ChainHead(), head);
}
#endif

TEST(GuardedCall, NestedGuardsEachStopTheirOwnFault) {
  void* head = ChainHead();
  host::GuardedFault outer, inner, second;
  bool innerResult = true;
  bool outerReachedEnd = false;
  EXPECT_FALSE(host::GuardedCall(
      [&] {
        innerResult = host::GuardedCall([] { Crash(); }, &inner);
        // The outer guard still stands after the inner one stopped a fault.
        EXPECT_FALSE(host::GuardedCall(
            [] { RaiseException(kForeignCxx, EXCEPTION_NONCONTINUABLE, 0, nullptr); }, &second));
        outerReachedEnd = true;
        RaiseException(kOtherCode, 0, 0, nullptr);
      },
      &outer));
  EXPECT_FALSE(innerResult);
  EXPECT_TRUE(outerReachedEnd);
  EXPECT_EQ(inner.kind, host::FaultKind::kCrash);
  EXPECT_EQ(second.code, kForeignCxx);
  EXPECT_EQ(outer.code, kOtherCode);
  EXPECT_EQ(ChainHead(), head);
}

int g_probesSeen = 0;

LONG WINAPI ProbeFilter(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != kProbeCode) return EXCEPTION_CONTINUE_SEARCH;
  ++g_probesSeen;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(GuardedCall, AfterAFaultTheCallersOwnHandlingIsAsBefore) {
  // The caller's own top-level filter takes an exception no frame handles,
  // before and after a guarded call stopped a fault: no handler of the guard
  // stays on the thread's chain and none was put anywhere process-wide.
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ProbeFilter);
  g_probesSeen = 0;
  RaiseException(kProbeCode, 0, 0, nullptr);
  EXPECT_EQ(g_probesSeen, 1);

  void* head = ChainHead();
  host::GuardedFault fault;
  EXPECT_FALSE(host::GuardedCall([] { Crash(); }, &fault));
  EXPECT_EQ(ChainHead(), head);
  EXPECT_EQ(SetUnhandledExceptionFilter(ProbeFilter), ProbeFilter);

  RaiseException(kProbeCode, 0, 0, nullptr);
  EXPECT_EQ(g_probesSeen, 2);
  SetUnhandledExceptionFilter(previous);
}

TEST(GuardedCall, AJumpOutOfTheCalleeTakesTheGuardOffTheChain) {
  // A host frame outside the guard takes control back from inside the call
  // (longjmp unwinds the frames in between): the guard's record goes too.
  void* head = ChainHead();
  static jmp_buf back;
  host::GuardedFault fault;
  if (setjmp(back) == 0) {
    host::GuardedCall([](void*) { longjmp(back, 1); }, nullptr, &fault);
    ADD_FAILURE() << "longjmp did not leave the guarded call";
  }
  EXPECT_EQ(ChainHead(), head);
  EXPECT_EQ(fault.kind, host::FaultKind::kNone);
  // A fault after that is stopped as usual.
  EXPECT_FALSE(host::GuardedCall([] { Crash(); }, &fault));
  EXPECT_EQ(ChainHead(), head);
}

}  // namespace
