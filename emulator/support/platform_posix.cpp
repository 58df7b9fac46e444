// POSIX answers of the emulator's platform layer, for the native unit tests:
// the clock, the C library's decimal point, UTF-8 in place of the ANSI code
// page, and fixed, harmless values elsewhere (no boxes are shown; an approval
// question is approved; there are no resources).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "driver_error.h"
#include "platform.h"
#include "slip_lines.h"

namespace emulator {

DateTimeParts LocalNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  const std::time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  DateTimeParts out;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  out.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return out;
}

LocaleFormat SystemLocaleFormat() {
  LocaleFormat format;
  const std::lconv* conv = std::localeconv();
  if (conv && conv->decimal_point && conv->decimal_point[0])
    format.decimalSeparator = static_cast<char16_t>(static_cast<unsigned char>(conv->decimal_point[0]));
  return format;
}

}  // namespace emulator

namespace emulator::platform {

std::string ToAnsi(const std::u16string& text) { return host::ToUtf8(text); }
std::u16string FromAnsi(const std::string& text) { return host::FromUtf8(text); }

void AppendToFile(const std::u16string& path, const std::string& bytes) {
  const std::string name = host::ToUtf8(path);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("Cannot open " + name + ": " + std::strerror(errno));
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  const int error = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("Cannot write " + name + ": " + std::strerror(error));
}

std::u16string ExecutablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return host::FromUtf8(n > 0 ? std::string(buf, n) : std::string());
}

std::u16string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) return host::FromUtf8(info.dli_fname);
  return u"";
}

std::array<uint16_t, 4> FileVersion(const std::u16string&) { return {0, 0, 0, 0}; }

std::u16string CommonAppDataFolder() {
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

void StoreFocus(std::vector<void*>* stack) { stack->push_back(nullptr); }
void RestoreFocus(std::vector<void*>* stack) {
  if (!stack->empty()) stack->pop_back();
}

void SetCurrentFolder(const std::u16string& folder) {
  if (chdir(host::ToUtf8(folder).c_str()) != 0 && errno != ENOENT)
    throw DriverError(u"Cannot set the current directory to \"" + folder + u"\"");
}

std::u16string DeviceFolder() { return CommonAppDataFolder() + u"a_emulpos83"; }

void ShareDataFolders(const std::u16string& dataFolder) {
  std::filesystem::create_directories(std::filesystem::path(dataFolder));
}

bool ShowOkCancelDialog(int) { return false; }

}  // namespace emulator::platform
