// The boundary frame around vendor calls: what it stops, what it leaves to
// the callee, and that it leaves nothing installed behind.
#include "guarded_call.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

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
      {"breakpoint", [] { __asm__ volatile("int3"); }, host::FaultKind::kBreakpoint, 0x80000003,
       "breakpoint 0x80000003"},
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

TEST(GuardedCall, EachFaultCodeHasItsKindAndText) {
  struct Row {
    uint32_t code;
    host::FaultKind kind;
    const char* description;
  };
  const Row rows[] = {
      {0xC0000005, host::FaultKind::kCrash, "crash 0xC0000005"},
      {0xC0000094, host::FaultKind::kCrash, "crash 0xC0000094"},
      {0xC00000FD, host::FaultKind::kStackOverflow, "stack overflow 0xC00000FD"},
      {0x80000003, host::FaultKind::kBreakpoint, "breakpoint 0x80000003"},
      {0xC000008D, host::FaultKind::kFloatingPoint, "floating-point fault 0xC000008D"},
      {0xC000008E, host::FaultKind::kFloatingPoint, "floating-point fault 0xC000008E"},
      {0xC0000090, host::FaultKind::kFloatingPoint, "floating-point fault 0xC0000090"},
      {0xC0000091, host::FaultKind::kFloatingPoint, "floating-point fault 0xC0000091"},
      {0xC0000093, host::FaultKind::kFloatingPoint, "floating-point fault 0xC0000093"},
      {0xC00002B4, host::FaultKind::kFloatingPoint, "floating-point fault 0xC00002B4"},
      {0xC00002B5, host::FaultKind::kFloatingPoint, "floating-point fault 0xC00002B5"},
      {0xE06D7363, host::FaultKind::kCxxException, "exception 0xE06D7363"},
      {0xE0424242, host::FaultKind::kOther, "exception 0xE0424242"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.description);
    EXPECT_EQ(host::KindOfException(r.code), r.kind);
    host::GuardedFault fault;
    fault.kind = r.kind;
    fault.code = r.code;
    EXPECT_EQ(host::FaultDescription(fault), r.description);
  }
}

// The floating-point control words, the exception flags in force and how
// full the x87 register stack is.
struct FloatingPointState {
  uint16_t x87Control = 0;
  uint16_t x87Status = 0;
  uint8_t x87Tags = 0;  // one bit per x87 register: set when it holds a value
  uint32_t mxcsr = 0;
};

FloatingPointState ReadFloatingPoint() {
  // fxsave leaves the unit as it is (fnstenv would mask its exceptions).
  alignas(16) unsigned char area[512] = {};
  __asm__ volatile("fxsave %0" : "=m"(area));
  FloatingPointState state;
  std::memcpy(&state.x87Control, area, 2);
  std::memcpy(&state.x87Status, area + 2, 2);
  state.x87Tags = area[4];
  std::memcpy(&state.mxcsr, area + 24, 4);
  return state;
}

// What a library's run time may do: round toward zero and unmask overflow,
// division by zero and invalid operation, for both the x87 unit and SSE.
void UnmaskFloatingPointExceptions() {
  const uint16_t x87 = 0x0F72;
  const uint32_t mxcsr = 0x7900;
  __asm__ volatile("fldcw %0" : : "m"(x87));
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// A library stopped in the middle of an x87 computation: values pushed on
// the register stack, then a write through a null pointer.
void CrashWithThreeX87Values() {
  volatile int* volatile address = nullptr;
  __asm__ volatile("fld1\n\tfldpi\n\tfldz\n\tmovl $1, (%0)" : : "r"(address) : "memory");
}

void CrashWithAFullX87Stack() {
  volatile int* volatile address = nullptr;
  __asm__ volatile(
      "fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\t"
      "movl $1, (%0)"
      :
      : "r"(address)
      : "memory");
}

// A library whose run time loads a control of its own in a call that
// returns (its start-up code, or any call): the caller's comes back.
TEST(GuardedCall, AReturningCallLeavesTheCallersFloatingPointControlAsItWas) {
  const FloatingPointState before = ReadFloatingPoint();
  host::GuardedFault fault;
  EXPECT_TRUE(host::GuardedCall([] { UnmaskFloatingPointExceptions(); }, &fault));
  const FloatingPointState after = ReadFloatingPoint();
  EXPECT_EQ(after.x87Control, before.x87Control);
  EXPECT_EQ(after.mxcsr & ~0x3Fu, before.mxcsr & ~0x3Fu);
  EXPECT_EQ(after.x87Tags, 0u);
  volatile double large = 1e307;
  volatile double product = large * 100.0;
  EXPECT_TRUE(std::isinf(product));
}

TEST(GuardedCall, AFaultLeavesTheCallersFloatingPointStateAsItWas) {
  struct Row {
    const char* name;
    void (*fault)();
    int faults;  // stopped one after the other before the state is read
  };
  const Row rows[] = {
      {"access violation with exceptions unmasked", [] {
         UnmaskFloatingPointExceptions();
         Crash();
       }, 1},
      {"C++ exception with exceptions unmasked", [] {
         UnmaskFloatingPointExceptions();
         RaiseException(kForeignCxx, EXCEPTION_NONCONTINUABLE, 0, nullptr);
       }, 1},
      {"three values left on the x87 stack, three times", CrashWithThreeX87Values, 3},
      {"the x87 stack left full", CrashWithAFullX87Stack, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const FloatingPointState before = ReadFloatingPoint();
    for (int i = 0; i < r.faults; ++i) {
      host::GuardedFault fault;
      EXPECT_FALSE(host::GuardedCall(r.fault, &fault));
      EXPECT_NE(fault.kind, host::FaultKind::kNone);
    }
    const FloatingPointState after = ReadFloatingPoint();
    EXPECT_EQ(after.x87Control, before.x87Control);
    EXPECT_EQ(after.mxcsr & ~0x3Fu, before.mxcsr & ~0x3Fu);
    EXPECT_EQ(after.mxcsr & 0x3Fu, 0u) << "no exception flag is left set";
    EXPECT_EQ(after.x87Status & 0xFFu, 0u) << "no x87 exception or stack fault is left";
    EXPECT_EQ((after.x87Status >> 11) & 7u, 0u) << "the x87 stack top is where it starts";
    EXPECT_EQ(after.x87Tags, 0u) << "every x87 register is empty";
    // The caller's arithmetic and formatting: an overflow gives infinity, as
    // before the call, instead of a fault; doubles and long doubles compute
    // and print as they should.
    volatile double large = 1e307;
    volatile double product = large * 100.0;
    EXPECT_TRUE(std::isinf(product));
    volatile double price = 1234.5;
    volatile double sum = price * 3 + 0.25;
    EXPECT_EQ(sum, 3703.75);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", price);
    EXPECT_STREQ(text, "1234.50");
    volatile long double wide = 1.5L;
    EXPECT_EQ(wide * 2, 3.0L);
    std::snprintf(text, sizeof text, "%.1Lf", static_cast<long double>(wide));
    EXPECT_STREQ(text, "1.5");
  }
}

// A callee whose local buffer is larger than the whole stack: the stack
// probe meets the guard page while the stack pointer is still high up, so
// the overflow is reported whatever the thread's stack holds already.
__attribute__((noinline)) int OverflowTheStack() {
  volatile char buffer[16 << 20];
  buffer[0] = 1;
  return buffer[0];
}

TEST(GuardedCall, StackOverflowsInARowAreEachStopped) {
  // The first overflow uses the thread's stack guard page up; the boundary
  // puts it back, so the second and third are reported as overflows too
  // (without it the next probe runs past the stack's end: a crash).
  void* head = ChainHead();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    host::GuardedFault fault;
    ASSERT_FALSE(host::GuardedCall([] { OverflowTheStack(); }, &fault));
    EXPECT_EQ(fault.kind, host::FaultKind::kStackOverflow);
    EXPECT_EQ(fault.code, 0xC00000FDu);
    EXPECT_EQ(host::FaultDescription(fault), "stack overflow 0xC00000FD");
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

// The process's loader lock, taken and given back as system code takes it
// (ntdll's LdrLockLoaderLock and LdrUnlockLoaderLock).
class LoaderLock {
 public:
  LoaderLock() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    lock_ = reinterpret_cast<LockFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    unlock_ = reinterpret_cast<UnlockFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  }
  bool Available() const { return lock_ != nullptr && unlock_ != nullptr; }
  void Take() {
    ULONG_PTR cookie = 0;
    lock_(0, nullptr, &cookie);
    cookies_.push_back(cookie);
  }
  void Give() {
    unlock_(0, cookies_.back());
    cookies_.pop_back();
  }

 private:
  using LockFn = LONG(WINAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
  using UnlockFn = LONG(WINAPI*)(ULONG flags, ULONG_PTR cookie);
  LockFn lock_ = nullptr;
  UnlockFn unlock_ = nullptr;
  std::vector<ULONG_PTR> cookies_;
};

// Whether a new thread starts and ends within a few seconds: a thread start
// waits for the loader lock, so it cannot while another thread keeps it.
DWORD WINAPI ReturnAtOnce(void*) { return 0; }

bool AThreadStarts() {
  HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  const bool ended = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// A fault inside system code that takes the loader lock: GetModuleFileNameW
// writing the name into a buffer that is not there.
void FaultHoldingTheLoaderLock() {
  GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(0x10), MAX_PATH);
}

TEST(GuardedCall, ALoaderLockHeldOnEntryAndNotTakenAgainLeavesTheFaultContained) {
  LoaderLock loader;
  ASSERT_TRUE(loader.Available());
  for (int held = 1; held <= 2; ++held) {
    SCOPED_TRACE(held);
    for (int i = 0; i < held; ++i) loader.Take();
    host::GuardedFault fault;
    EXPECT_FALSE(host::GuardedCall([] { Crash(); }, &fault));
    EXPECT_EQ(fault.kind, host::FaultKind::kCrash);
    for (int i = 0; i < held; ++i) loader.Give();
    // The lock is given back as often as it was taken: other threads start.
    EXPECT_TRUE(AThreadStarts());
  }
}

// The process ends with the fault when, afterwards, the thread holds the
// loader lock more often than on entry: also when it held the lock already
// (a guarded call from process-attach code). Stopped, the fault would leave
// the lock taken once too often and no other thread could start again.
// As a host's crash handling does: a fault nothing handles ends the process
// with its code.
LONG WINAPI EndWithTheFaultsCode(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

// Whether the ANSI code page holds a wide text whole.
bool FitsTheCodePage(const wchar_t* text) {
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &lossy);
  return !lossy;
}

TEST(GuardedCallDeathTest, AFaultThatTakesTheLoaderLockOnceMoreEndsTheProcess) {
  // GoogleTest starts a death test's child through the narrow calls (the
  // program's path and working folder in the ANSI code page): from a folder
  // whose name that code page cannot hold (Cyrillic under an English
  // locale) the child cannot start.
  wchar_t program[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  GetCurrentDirectoryW(MAX_PATH, folder);
  if (!FitsTheCodePage(program) || !FitsTheCodePage(folder))
    GTEST_SKIP() << "GoogleTest cannot start a death test's child from a folder whose name the ANSI code page "
                    "cannot hold";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int heldOnEntry = 0; heldOnEntry <= 2; ++heldOnEntry) {
    SCOPED_TRACE(heldOnEntry);
    EXPECT_EXIT(
        {
          SetUnhandledExceptionFilter(EndWithTheFaultsCode);
          LoaderLock loader;
          for (int i = 0; i < heldOnEntry; ++i) loader.Take();
          host::GuardedCall([] { FaultHoldingTheLoaderLock(); }, nullptr);
          TerminateProcess(GetCurrentProcess(), 7);  // stopped: the wrong outcome
        },
        ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION)), "");
  }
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
