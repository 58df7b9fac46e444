// What the run time linked into a library keeps after the library is
// unloaded, and how the library gives it back.
//
// The C++ run time and its thread library are linked into the library, and
// none of them is written to be unloaded. Measured for each load and unload:
// - Thread-local slots (TlsAlloc). On i686 the start code registers the
//   library's unwind tables, and that makes the thread library take a slot;
//   on both widths it takes one the first time the library's code needs it
//   (thread-local variables and exceptions do). A host that loads and
//   unloads the module for each operation would run out of slots (a process
//   has about 1 080) and its thread library would then abort it.
// - Handles. For each thread that runs the library's code and was not made
//   by the thread library (every host thread), it keeps a record holding a
//   duplicate of the thread's handle and an event; it closes them when the
//   thread ends, but not when the library is unloaded first. Its locks take
//   an event or a semaphore when threads contend for them.
// - The emergency pool for exceptions the C++ run time allocates at load
//   (74 752 bytes on x86_64, 19 KB on i686) and never frees.
// - The thread-local blocks of the unloading thread, freed when a thread
//   ends, not when the library goes.
// The library's references to the system functions below go through the
// import pointers defined at the end of this file, so every slot its code
// takes and every handle its thread library opens is counted; when the
// library is unloaded, it gives back those its code has not given back
// itself. What it does not give back: the thread library's records of
// threads (a few hundred bytes each), see the top README.
#include "runtime_unload.h"

#include <windows.h>

#include <cstdlib>

// Frees the C++ run time's emergency pool for exceptions.
namespace __gnu_cxx {
void __freeres();
}

namespace host {
namespace {

// The system's own function, looked up on first use and kept. This may run
// before the library's constructors (and a guarded static would itself need
// the thread library), so the pointer is a plain zero-initialised one.
template <class Function>
Function Kernel32(void** kept, const char* name) {
  void* function = *kept;
  if (function == nullptr) {
    function = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
    InterlockedExchangePointer(kept, function);
  }
  return reinterpret_cast<Function>(function);
}

using TlsAllocFunction = DWORD(WINAPI*)();
using TlsFreeFunction = BOOL(WINAPI*)(DWORD);
using CreateEventFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
using DuplicateHandleFunction = BOOL(WINAPI*)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);

void* g_tlsAlloc;
void* g_tlsFree;
void* g_createEvent;
void* g_createSemaphore;
void* g_duplicateHandle;
void* g_closeHandle;

// --- Thread-local slots -----------------------------------------------------

constexpr LONG kMaxSlots = 8;
// Each slot taken, plus one; 0 once the library's code gave it back itself
// (the index may then be another module's, which must stay its own).
LONG g_slots[kMaxSlots];
LONG g_slotCount = 0;

DWORD WINAPI TakeTlsSlot() {
  const auto alloc = Kernel32<TlsAllocFunction>(&g_tlsAlloc, "TlsAlloc");
  if (alloc == nullptr) return TLS_OUT_OF_INDEXES;
  const DWORD slot = alloc();
  if (slot == TLS_OUT_OF_INDEXES) return slot;
  const LONG at = InterlockedIncrement(&g_slotCount) - 1;
  if (at < kMaxSlots) InterlockedExchange(&g_slots[at], static_cast<LONG>(slot) + 1);
  return slot;
}

BOOL WINAPI GiveTlsSlot(DWORD slot) {
  for (LONG& entry : g_slots) InterlockedCompareExchange(&entry, 0, static_cast<LONG>(slot) + 1);
  const auto release = Kernel32<TlsFreeFunction>(&g_tlsFree, "TlsFree");
  return release != nullptr && release(slot);
}

void GiveBackTlsSlots() {
  const auto release = Kernel32<TlsFreeFunction>(&g_tlsFree, "TlsFree");
  for (LONG& entry : g_slots) {
    const LONG taken = InterlockedExchange(&entry, 0);
    if (taken != 0 && release != nullptr) release(static_cast<DWORD>(taken - 1));
  }
  g_slotCount = 0;
}

// --- Handles ----------------------------------------------------------------

// The handles opened and not yet closed, in the process heap (the C run
// time's heap may already be gone when they are closed).
SRWLOCK g_handleLock = SRWLOCK_INIT;
HANDLE* g_handles = nullptr;
SIZE_T g_handleCount = 0;
SIZE_T g_handleRoom = 0;

void Remember(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  AcquireSRWLockExclusive(&g_handleLock);
  if (g_handleCount == g_handleRoom) {
    const SIZE_T room = g_handleRoom == 0 ? 32 : g_handleRoom * 2;
    void* grown = g_handles == nullptr
                      ? HeapAlloc(GetProcessHeap(), 0, room * sizeof(HANDLE))
                      : HeapReAlloc(GetProcessHeap(), 0, g_handles, room * sizeof(HANDLE));
    if (grown != nullptr) {
      g_handles = static_cast<HANDLE*>(grown);
      g_handleRoom = room;
    }
  }
  // Without room the handle stays uncounted: it is then kept at unload, as
  // it would be without this record.
  if (g_handleCount < g_handleRoom) g_handles[g_handleCount++] = handle;
  ReleaseSRWLockExclusive(&g_handleLock);
}

void Forget(HANDLE handle) {
  AcquireSRWLockExclusive(&g_handleLock);
  for (SIZE_T i = 0; i < g_handleCount; ++i) {
    if (g_handles[i] == handle) {
      g_handles[i] = g_handles[--g_handleCount];
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_handleLock);
}

bool IsThisProcess(HANDLE process) {
  return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
}

// Calls the system's function and counts the handle it opens.
template <class Function, class... Arguments>
HANDLE Opened(void** kept, const char* name, Arguments... arguments) {
  const HANDLE handle = Kernel32<Function>(kept, name)(arguments...);
  const DWORD error = GetLastError();
  Remember(handle);
  SetLastError(error);
  return handle;
}

HANDLE WINAPI OpenEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return Opened<CreateEventFunction>(&g_createEvent, "CreateEventA", security, manualReset, initialState, name);
}

HANDLE WINAPI OpenSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name) {
  return Opened<CreateSemaphoreFunction>(&g_createSemaphore, "CreateSemaphoreA", security, initial, maximum, name);
}

BOOL WINAPI Duplicate(HANDLE fromProcess, HANDLE from, HANDLE toProcess, LPHANDLE to, DWORD access,
                      BOOL inherit, DWORD options) {
  // A source closed by the duplication is no longer this library's.
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0 && IsThisProcess(fromProcess)) Forget(from);
  const auto duplicate = Kernel32<DuplicateHandleFunction>(&g_duplicateHandle, "DuplicateHandle");
  const BOOL done = duplicate(fromProcess, from, toProcess, to, access, inherit, options);
  const DWORD error = GetLastError();
  if (done && to != nullptr && IsThisProcess(toProcess)) Remember(*to);
  SetLastError(error);
  return done;
}

BOOL WINAPI Close(HANDLE handle) {
  // Forgotten first: once closed, the value may be another module's.
  Forget(handle);
  const auto close = Kernel32<CloseHandleFunction>(&g_closeHandle, "CloseHandle");
  return close(handle);
}

void CloseRememberedHandles() {
  const auto close = Kernel32<CloseHandleFunction>(&g_closeHandle, "CloseHandle");
  AcquireSRWLockExclusive(&g_handleLock);
  HANDLE* handles = g_handles;
  const SIZE_T count = g_handleCount;
  g_handles = nullptr;
  g_handleCount = g_handleRoom = 0;
  ReleaseSRWLockExclusive(&g_handleLock);
  for (SIZE_T i = 0; i < count; ++i) close(handles[i]);
  if (handles != nullptr) HeapFree(GetProcessHeap(), 0, handles);
}

// --- The unloading thread ---------------------------------------------------

// What the system does for this library when a thread ends: calls the
// library's thread-local callbacks (those of its run time and thread
// library) for that thread. Done for the unloading thread, which will not
// end while the library is loaded: its thread-local blocks are freed and
// its thread-library record closes its handles.
void EndUnloadingThread() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&EndUnloadingThread), &self))
    return;
  const auto* image = reinterpret_cast<const unsigned char*>(self);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  if (entry.VirtualAddress == 0) return;
  const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(image + entry.VirtualAddress);
  const auto* callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
  for (; callback != nullptr && *callback != nullptr; ++callback)
    (*callback)(const_cast<unsigned char*>(image), DLL_THREAD_DETACH, nullptr);
}

// --- At unload --------------------------------------------------------------

bool g_unloading = false;  // DLL_PROCESS_DETACH by FreeLibrary has begun
bool g_releaseRegistered = false;

void GiveBackAll() {
  EndUnloadingThread();
  CloseRememberedHandles();
  __gnu_cxx::__freeres();
  GiveBackTlsSlots();
}

// The last exit function of the library: it runs once every static object
// of the library and of its run time is destroyed, at unload and at process
// exit alike, and acts only at unload.
void __cdecl GiveBackWhenUnloading() {
  if (g_unloading) GiveBackAll();
}

// A C initialiser: these run before every C++ constructor, so this exit
// function is registered first and runs last.
void __cdecl RegisterGiveBack() { g_releaseRegistered = atexit(&GiveBackWhenUnloading) == 0; }

}  // namespace

void ReleaseRunTimeAtUnload(unsigned long reason, const void* reserved) {
  // At process exit everything goes with the process.
  if (reason != DLL_PROCESS_DETACH || reserved != nullptr) return;
  g_unloading = true;
  if (!g_releaseRegistered) GiveBackAll();
}

}  // namespace host

namespace {
__attribute__((used, section(".CRT$XIU"))) void(__cdecl* g_registerGiveBack)() = &host::RegisterGiveBack;
}

// The import pointers of these system functions for the whole library, the
// run time and thread library linked into it included: the linker takes
// these definitions in place of the system import library's. They are the
// calls the thread library takes slots and opens handles with.
// Each also with its stub (a jump through the pointer), for code that calls
// or takes the address of the function itself rather than its pointer (C
// code that keeps system functions in a table does), so that the import
// library's own stub and pointer are never linked in beside these.
#if defined(__i386__)
#define HOST_IMPORT(name, i686Suffix, function)                                                         \
  extern "C" void* const host_import_##name asm("__imp__" #name i686Suffix) =                           \
      reinterpret_cast<void*>(&function);                                                               \
  asm(".text\n.globl _" #name i686Suffix "\n_" #name i686Suffix ":\n\tjmp *__imp__" #name i686Suffix "\n")
#else
#define HOST_IMPORT(name, i686Suffix, function)                                                         \
  extern "C" void* const host_import_##name asm("__imp_" #name) = reinterpret_cast<void*>(&function); \
  asm(".text\n.globl " #name "\n" #name ":\n\tjmp *__imp_" #name "(%rip)\n")
#endif
HOST_IMPORT(TlsAlloc, "@0", host::TakeTlsSlot);
HOST_IMPORT(TlsFree, "@4", host::GiveTlsSlot);
HOST_IMPORT(CreateEventA, "@16", host::OpenEvent);
HOST_IMPORT(CreateSemaphoreA, "@16", host::OpenSemaphore);
HOST_IMPORT(DuplicateHandle, "@28", host::Duplicate);
HOST_IMPORT(CloseHandle, "@4", host::Close);
