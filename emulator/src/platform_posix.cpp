// POSIX answers of the emulator's platform edge: fixed, harmless values so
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
#include "emulator_platform.h"

namespace emulator::platform {

std::u16string ExecutableFileName() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, n) : std::string();
  const size_t slash = path.rfind('/');
  return Utf8ToWide(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::u16string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) return Utf8ToWide(info.dli_fname);
  return u"";
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::array<uint16_t, 4> FileVersion(const std::u16string&) { return {0, 0, 0, 0}; }

std::u16string CommonAppDataFolder() {
  const char* base = std::getenv("EMULATOR_DATA_ROOT");
  std::string folder = base ? base : "/tmp";
  if (folder.back() != '/') folder += '/';
  return Utf8ToWide(folder);
}

char16_t PathDelimiter() { return u'/'; }

bool FolderExists(const std::u16string& path) {
  struct stat st {};
  return stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolder(const std::u16string& path) { return mkdir(WideToUtf8(path).c_str(), 0755) == 0; }

std::u16string IniRead(const std::u16string&, const std::u16string&, const std::u16string&,
                       const std::u16string& fallback) {
  return fallback;
}
void IniWrite(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&) {}

std::optional<std::string> LoadDataResource(const char16_t*) { return std::nullopt; }

void ShowErrorBox(const std::u16string& text) { std::fprintf(stderr, "%s\n", WideToUtf8(text).c_str()); }
bool AskOkCancel(const std::u16string&) { return true; }

void StoreFocus(std::vector<void*>* stack) { stack->push_back(nullptr); }
void RestoreFocus(std::vector<void*>* stack) {
  if (!stack->empty()) stack->pop_back();
}

void SetCurrentFolder(const std::u16string& folder) {
  if (chdir(WideToUtf8(folder).c_str()) != 0 && errno != ENOENT)
    throw DriverError(u"Cannot set the current directory to \"" + folder + u"\"");
}

std::wstring DeviceFolder() {
  const std::string folder = WideToUtf8(CommonAppDataFolder()) + "a_emulpos83";
  return std::wstring(folder.begin(), folder.end());
}

void ShareDataFolders(const std::wstring& dataFolder) {
  std::filesystem::create_directories(std::filesystem::path(dataFolder));
}

bool ShowSettingsForm() { return false; }

std::string ToAnsi(const std::u16string& text) { return WideToUtf8(text); }
std::u16string FromAnsi(const std::string& text) { return Utf8ToWide(text); }

}  // namespace emulator::platform
