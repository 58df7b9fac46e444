#include "paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#endif

namespace hostcli {

std::string ExecutableFolder() {
#if defined(_WIN32)
  char buffer[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, n);
  const size_t slash = path.find_last_of("\\/");
#else
  char buffer[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LibraryFileName(const std::string& baseName) {
#if defined(_WIN32)
  return baseName + ".dll";
#else
  return baseName + ".so";
#endif
}

}  // namespace hostcli
