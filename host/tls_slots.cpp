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
// counted, and DllMain gives them back when the library is unloaded.
#include "tls_slots.h"

#include <windows.h>

namespace host {
namespace {

constexpr LONG kMaxSlots = 8;
DWORD g_slots[kMaxSlots];
LONG g_slotCount = 0;

DWORD WINAPI TakeTlsSlot() {
  // Looked up at each call: this may run before the library's constructors
  // (and a guarded static would itself need the thread library).
  using Alloc = DWORD(WINAPI*)();
  const auto alloc = reinterpret_cast<Alloc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "TlsAlloc")));
  if (alloc == nullptr) return TLS_OUT_OF_INDEXES;
  const DWORD slot = alloc();
  if (slot == TLS_OUT_OF_INDEXES) return slot;
  const LONG at = InterlockedIncrement(&g_slotCount) - 1;
  if (at < kMaxSlots) g_slots[at] = slot;
  return slot;
}

}  // namespace

void GiveBackTlsSlotsAtUnload(unsigned long reason, const void* reserved) {
  // At process exit the slots go with the process.
  if (reason != DLL_PROCESS_DETACH || reserved != nullptr) return;
  const LONG count = g_slotCount < kMaxSlots ? g_slotCount : kMaxSlots;
  for (LONG i = 0; i < count; ++i) TlsFree(g_slots[i]);
  g_slotCount = 0;
}

}  // namespace host

// The import pointer of TlsAlloc for the whole library, the thread library
// linked into it included: the linker takes this definition in place of the
// system import library's.
#if defined(__i386__)
extern "C" void* const host_tls_alloc_import asm("__imp__TlsAlloc@0") =
    reinterpret_cast<void*>(&host::TakeTlsSlot);
#else
extern "C" void* const host_tls_alloc_import asm("__imp_TlsAlloc") =
    reinterpret_cast<void*>(&host::TakeTlsSlot);
#endif
