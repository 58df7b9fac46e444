// The thread-local slots a library's own run time takes while it is loaded,
// given back when it is unloaded (Windows only). A library that links this
// calls GiveBackTlsSlotsAtUnload from its DllMain.
#pragma once

namespace host {

// On DLL_PROCESS_DETACH by FreeLibrary (reserved is null) frees every slot
// the library's code took with TlsAlloc; at process exit, and for every
// other reason, does nothing.
void GiveBackTlsSlotsAtUnload(unsigned long reason, const void* reserved);

}  // namespace host
