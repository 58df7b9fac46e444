// The thread-local slots this library's own run time takes while it is
// loaded, given back when it is unloaded (Windows only).
#pragma once

namespace holvex_sim {

// Frees every slot the library's code took with TlsAlloc; called once, when
// the library is unloaded (not at process exit).
void GiveBackTlsSlots();

}  // namespace holvex_sim
