/*
 * Finds the running program's folder and forms platform library names and native paths. Paths stay
 * UTF-8 until a Windows wide call needs UTF-16.
 */
#include "paths.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>

#include "utf.h"
#else
#include <unistd.h>
#include <climits>
#endif

namespace hostcli {

std::string ExecutableFolder() {
#if defined(_WIN32)
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n;
  // GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles until
  // the name fits.
  while ((n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()))) ==
         buffer.size())
    buffer.resize(buffer.size() * 2);
  const std::string path =
      host::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), n));
  const size_t slash = path.find_last_of("\\/");
#else
  char buffer[PATH_MAX] = {};
  // readlink writes no terminator and returns -1 on failure, which leaves path empty and so the
  // result empty.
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

#if defined(_WIN32)
std::wstring NativePath(const std::string& utf8) {
  const std::u16string wide = host::FromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}
#endif

}  // namespace hostcli
