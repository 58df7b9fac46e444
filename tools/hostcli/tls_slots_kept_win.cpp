// Counts the free thread-local slots by taking every one and freeing them all
// again.
#include "tls_slots_kept.h"

#include <windows.h>

#include <vector>

namespace hostcli {
namespace {

long FreeTlsSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
  for (DWORD slot : taken) TlsFree(slot);
  return static_cast<long>(taken.size());
}

}  // namespace

long TlsSlotsKeptBy(int times, const std::function<void()>& cycle) {
  cycle();
  const long before = FreeTlsSlots();
  for (int i = 0; i < times; ++i) cycle();
  return before - FreeTlsSlots();
}

}  // namespace hostcli
