// Linux services of the platform layer used by the portable parts, for the
// native unit tests: the clock, the C library's decimal point, UTF-8 in place
// of the ANSI code page.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <sys/time.h>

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

}  // namespace emulator::platform
