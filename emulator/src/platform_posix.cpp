// POSIX answers of the platform layer for the driver: fixed, harmless values so
// that the driver's logic runs in native unit tests (no boxes are shown; an
// approval question is approved; there are no resources).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ole_value.h"
#include "platform.h"

namespace emulator::platform {

// readlink does not terminate the buffer, so only its first n bytes are used. When it fails (n is
// -1) the name is empty; otherwise only the part after the last slash is returned.
std::u16string ExecutableFileName() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, n) : std::string();
  const size_t slash = path.rfind('/');
  return host::FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::u16string ModulePath() {
  Dl_info info{};
  // The address of a function in this module makes dladdr report the shared object that contains
  // it, which is this library rather than the executable.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) return host::FromUtf8(info.dli_fname);
  return u"";
}

std::array<uint16_t, 4> FileVersion(const std::u16string&) { return {0, 0, 0, 0}; }

std::u16string CommonAppDataFolder() {
  // The data root comes from the EMULATOR_DATA_ROOT environment variable, else /tmp. It is given a
  // trailing slash so that DeviceFolder can append its folder name directly.
  const char* base = std::getenv("EMULATOR_DATA_ROOT");
  std::string folder = base ? base : "/tmp";
  if (folder.back() != '/') folder += '/';
  return host::FromUtf8(folder);
}

bool FolderExists(const std::u16string& path) {
  struct stat st {};
  return stat(host::ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return stat(host::ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolder(const std::u16string& path) { return mkdir(host::ToUtf8(path).c_str(), 0755) == 0; }

std::u16string IniRead(const std::u16string&, const std::u16string&, const std::u16string&,
                       const std::u16string& fallback) {
  return fallback;
}
void IniWrite(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&) {}

std::optional<std::string> LoadDataResource(const char16_t*) { return std::nullopt; }

void ShowErrorBox(const std::u16string& text) { std::fprintf(stderr, "%s\n", host::ToUtf8(text).c_str()); }
bool AskOkCancel(const std::u16string&) { return true; }

// A null entry is pushed so that each StoreFocus still pairs with exactly one RestoreFocus pop, as
// on Windows.
void StoreFocus(std::vector<void*>* stack) { stack->push_back(nullptr); }
void RestoreFocus(std::vector<void*>* stack) {
  if (!stack->empty()) stack->pop_back();
}

void SetCurrentFolder(const std::u16string& folder) {
  // A folder that does not exist is ignored; any other chdir failure raises DriverError.
  if (chdir(host::ToUtf8(folder).c_str()) != 0 && errno != ENOENT)
    throw DriverError(u"Cannot set the current directory to \"" + folder + u"\"");
}

std::u16string DeviceFolder() { return CommonAppDataFolder() + u"a_emulpos83"; }

void ShareDataFolders(const std::u16string& dataFolder) {
  std::filesystem::create_directories(std::filesystem::path(dataFolder));
}

bool ShowSettingsForm() { return false; }

}  // namespace emulator::platform
