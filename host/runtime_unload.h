// What a library's own run time takes from the process while the library is
// loaded and keeps after it is unloaded, given back when it is unloaded
// (Windows only). A library that links this calls ReleaseRunTimeAtUnload
// from its DllMain.
#pragma once

namespace host {

// On DLL_PROCESS_DETACH by FreeLibrary (reserved is null): once the
// library's static objects are destroyed, gives back what its run time
// still holds: the thread-local slots its code took with TlsAlloc, the
// handles its thread library opened (a duplicate of the thread's handle and
// an event for each thread that ran the library's code, events and
// semaphores of its locks), the unloading thread's thread-local blocks and
// the emergency pool for exceptions. At process exit, and for every other
// reason, does nothing.
void ReleaseRunTimeAtUnload(unsigned long reason, const void* reserved);

}  // namespace host
