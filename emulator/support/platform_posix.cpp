// POSIX answers of the emulator's platform layer, for the native unit tests:
// the clock, the C library's decimal point, UTF-8 in place of the ANSI code
// page, and fixed, harmless values elsewhere (no boxes are shown; an approval
// question is approved; there are no resources).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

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

namespace {

// An open descriptor with its close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A failure of the file's system call just made, with its errno text.
std::runtime_error FileFailure(const char* what, const std::string& name) {
  return std::runtime_error(std::string(what) + " " + name + ": " + std::strerror(errno));
}

// How long a waiting appender sleeps before it tries the lock again.
constexpr auto kAppendLockRetry = std::chrono::milliseconds(10);

// Takes the append lock of an open file. flock belongs to the open file, so
// two threads of one process exclude each other as two processes do;
// closing the file, or the process's death, drops it. A blocking flock has
// no time limit: the lock is tried without waiting, again and again until
// waitMs are up.
void LockForAppend(int fd, const std::string& name, int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw FileFailure("Cannot lock", name);
    if (std::chrono::steady_clock::now() >= deadline) throw AppendLockTimeout(name, std::strerror(errno));
    std::this_thread::sleep_for(kAppendLockRetry);
  }
}

}  // namespace

void AwaitAppendLock(const std::u16string& path, int lockWaitMs) {
  const std::string name = host::ToUtf8(path);
  const FileDescriptor file(::open(name.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) return;
  LockForAppend(file.get(), name, lockWaitMs);
}

void AppendToFile(const std::u16string& path, const std::string& bytes, const std::string& lineEnd,
                  int lockWaitMs) {
  const std::string name = host::ToUtf8(path);
  const FileDescriptor file(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) throw FileFailure("Cannot open", name);
  LockForAppend(file.get(), name, lockWaitMs);
  // Under the lock the end is this writer's alone.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) throw FileFailure("Cannot size", name);
  off_t end = st.st_size;
  std::string out;
  if (end > 0) {
    std::string tail(lineEnd.size(), '\0');
    const off_t from = end >= static_cast<off_t>(tail.size()) ? end - static_cast<off_t>(tail.size()) : 0;
    const ssize_t read = ::pread(file.get(), tail.data(), tail.size(), from);
    if (read < 0) throw FileFailure("Cannot read", name);
    if (static_cast<std::size_t>(read) != tail.size() || tail != lineEnd) out = lineEnd;
  }
  out += bytes;
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t written = ::pwrite(file.get(), out.data() + done, out.size() - done, end);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw FileFailure("Cannot write", name);
    done += static_cast<std::size_t>(written);
    end += written;
  }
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
