// Slots taken with TlsAlloc by this library's own code, freed at unload.
//
// The C++ run time is linked into the library. On i686 its start code
// registers the library's unwind tables, and that makes the thread library
// take a thread-local slot with TlsAlloc, which nothing in the run time
// frees at unload. A host that loads and unloads the module for each
// operation would run out of slots (a process has about 1 080) and its
// thread library would then abort it. On both widths the thread library
// also keeps the slot it takes the first time the library's code needs it
// (thread-local variables do). The library's references to TlsAlloc go
// through the import pointer defined here, so every slot its code takes is
// counted, and DllMain gives back those it has not freed itself when the
// library is unloaded.
#include "tls_slots.h"

#include <windows.h>

namespace host {
namespace {

constexpr LONG kMaxSlots = 8;
// Each slot taken, plus one; 0 once the library's code gave it back itself
// (the index may then be another module's, which must stay its own).
LONG g_slots[kMaxSlots];
LONG g_slotCount = 0;

// The system's own function: looked up at each call, since this may run
// before the library's constructors (and a guarded static would itself need
// the thread library).
template <class Function>
Function Kernel32(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

using TlsFreeFunction = BOOL(WINAPI*)(DWORD);

DWORD WINAPI TakeTlsSlot() {
  const auto alloc = Kernel32<DWORD(WINAPI*)()>("TlsAlloc");
  if (alloc == nullptr) return TLS_OUT_OF_INDEXES;
  const DWORD slot = alloc();
  if (slot == TLS_OUT_OF_INDEXES) return slot;
  const LONG at = InterlockedIncrement(&g_slotCount) - 1;
  if (at < kMaxSlots) InterlockedExchange(&g_slots[at], static_cast<LONG>(slot) + 1);
  return slot;
}

BOOL WINAPI GiveTlsSlot(DWORD slot) {
  for (LONG& entry : g_slots) InterlockedCompareExchange(&entry, 0, static_cast<LONG>(slot) + 1);
  const auto release = Kernel32<TlsFreeFunction>("TlsFree");
  return release != nullptr && release(slot);
}

}  // namespace

void GiveBackTlsSlotsAtUnload(unsigned long reason, const void* reserved) {
  // At process exit the slots go with the process.
  if (reason != DLL_PROCESS_DETACH || reserved != nullptr) return;
  const auto release = Kernel32<TlsFreeFunction>("TlsFree");
  for (LONG& entry : g_slots) {
    const LONG taken = InterlockedExchange(&entry, 0);
    if (taken != 0 && release != nullptr) release(static_cast<DWORD>(taken - 1));
  }
  g_slotCount = 0;
}

}  // namespace host

// The import pointers of TlsAlloc and TlsFree for the whole library, the
// thread library linked into it included: the linker takes these
// definitions in place of the system import library's.
#if defined(__i386__)
extern "C" void* const host_tls_alloc_import asm("__imp__TlsAlloc@0") =
    reinterpret_cast<void*>(&host::TakeTlsSlot);
extern "C" void* const host_tls_free_import asm("__imp__TlsFree@4") =
    reinterpret_cast<void*>(&host::GiveTlsSlot);
#else
extern "C" void* const host_tls_alloc_import asm("__imp_TlsAlloc") =
    reinterpret_cast<void*>(&host::TakeTlsSlot);
extern "C" void* const host_tls_free_import asm("__imp_TlsFree") =
    reinterpret_cast<void*>(&host::GiveTlsSlot);
#endif
