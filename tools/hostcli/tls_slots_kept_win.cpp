// Counts free thread-local slots by taking every one and freeing them all
// again, open handles by asking the system about each handle value, and
// the heap by walking every heap of the process. (Wine answers 0 to
// GetProcessHandleCount, so the handles are counted one by one.)
#include "tls_slots_kept.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace hostcli {
namespace {

long FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
  for (DWORD slot : taken) TlsFree(slot);
  return static_cast<long>(taken.size());
}

// Handle values are multiples of 4, the lowest free one given first: the
// count ends after a long run of values that are not open.
long OpenHandles() {
  constexpr uintptr_t kRunOfClosed = 4 * 1024;
  long open = 0;
  uintptr_t lastOpen = 0;
  for (uintptr_t value = 4; value - lastOpen < kRunOfClosed; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++open;
      lastOpen = value;
    }
  }
  return open;
}

long long HeapBytesInUse() {
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  long long bytes = 0;
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
    HeapUnlock(heap);
  }
  return bytes;
}

ProcessKept Now() {
  ProcessKept now;
  now.tlsSlots = -FreeTlsSlots();
  now.handles = OpenHandles();
  now.heapBytes = HeapBytesInUse();
  return now;
}

}  // namespace

ProcessKept KeptBy(int warmUp, int times, const std::function<void()>& cycle) {
  for (int i = 0; i < warmUp; ++i) cycle();
  const ProcessKept before = Now();
  for (int i = 0; i < times; ++i) cycle();
  const ProcessKept after = Now();
  ProcessKept kept;
  kept.tlsSlots = after.tlsSlots - before.tlsSlots;
  kept.handles = after.handles - before.handles;
  kept.heapBytes = after.heapBytes - before.heapBytes;
  return kept;
}

long TlsSlotsKeptBy(int times, const std::function<void()>& cycle) {
  cycle();
  const long before = FreeTlsSlots();
  for (int i = 0; i < times; ++i) cycle();
  return before - FreeTlsSlots();
}

}  // namespace hostcli
