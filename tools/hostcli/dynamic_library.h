// Owner of one loaded shared library (LoadLibrary/FreeLibrary on Windows,
// dlopen/dlclose on Linux), with typed lookup of its exports.
#pragma once

#include <string>

namespace hostcli {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads the library at PATH (UTF-8); on failure returns false and sets *error.
  bool Load(const std::string& path, std::string* error);
  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }
  void Unload();

 private:
  void* handle_ = nullptr;
};

}  // namespace hostcli
