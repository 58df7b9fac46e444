/*
 * Wraps one platform library handle: Load replaces any earlier one, Symbol looks exports up in it,
 * and Unload or destruction closes it; a move hands the handle over and leaves the source empty,
 * so only one object ever closes it.
 */
#include "dynamic_library.h"

#include <utility>

#include "paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostcli {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

// A self-move is skipped; otherwise the current library is closed before taking the other's
// handle.
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool DynamicLibrary::Load(const std::string& path, std::string* error) {
  Unload();
#if defined(_WIN32)
  // The UTF-8 path goes through NativePath to the wide API, so names outside the code page load.
  handle_ = reinterpret_cast<void*>(LoadLibraryW(NativePath(path).c_str()));
  if (handle_ == nullptr && error) {
    *error = "cannot load library '" + path + "' (Windows error " + std::to_string(GetLastError()) + ")";
  }
#else
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
  // first call; RTLD_LOCAL keeps the library's symbols out of other lookups.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr && error) {
    const char* why = dlerror();
    *error = "cannot load library '" + path + "'" + (why ? std::string(": ") + why : std::string());
  }
#endif
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  // With no library loaded the answer is null, the same as for a missing export.
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

void DynamicLibrary::Unload() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

}  // namespace hostcli
