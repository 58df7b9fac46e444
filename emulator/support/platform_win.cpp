// Windows services of the platform layer used by the portable parts: clock,
// locale separators, the ANSI code page, system and resource texts, and
// appending to a file that several processes share.
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform.h"
#include "slip_lines.h"

namespace emulator {

namespace {

char16_t LocaleChar(LCTYPE type, char16_t fallback) {
  wchar_t buffer[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 8) > 1) return static_cast<char16_t>(buffer[0]);
  return fallback;
}

}  // namespace

DateTimeParts LocalNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  DateTimeParts out;
  out.year = st.wYear;
  out.month = st.wMonth;
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
  out.millisecond = st.wMilliseconds;
  return out;
}

LocaleFormat SystemLocaleFormat() {
  LocaleFormat format;
  format.dateSeparator = LocaleChar(LOCALE_SDATE, u'/');
  format.timeSeparator = LocaleChar(LOCALE_STIME, u':');
  format.decimalSeparator = LocaleChar(LOCALE_SDECIMAL, u'.');
  return format;
}

}  // namespace emulator

namespace emulator::platform {

namespace {

std::string LastErrorText(const char* what, const std::u16string& path) {
  const DWORD code = GetLastError();
  return std::string(what) + " " + host::ToUtf8(path) + ": " + SystemErrorMessage(code) + " (" +
         std::to_string(code) + ")";
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

std::string SystemErrorMessage(std::uint32_t code) {
  wchar_t* message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::u16string text = FromWide(message);
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
    text.pop_back();
  return host::ToUtf8(text);
}

std::u16string LoadModuleString(unsigned id) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LoadModuleString), &module);
  // With no buffer, LoadStringW answers a pointer to the text in the
  // resource and its length.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? FromWide(text, static_cast<std::size_t>(length)) : std::u16string();
}

std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, AsWide(text), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, AsWide(text), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::u16string FromAnsi(const std::string& text) {
  if (text.empty()) return std::u16string();
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::u16string();
  std::vector<wchar_t> out(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), needed);
  return FromWide(out.data(), out.size());
}

void AppendToFile(const std::u16string& path, const std::string& bytes) {
  // FILE_APPEND_DATA alone: every write lands at the end of the file, also
  // when another process appends at the same time.
  std::unique_ptr<void, HandleCloser> file(
      CreateFileW(AsWide(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    throw std::runtime_error(LastErrorText("Cannot open", path));
  }
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    throw std::runtime_error(LastErrorText("Cannot write", path));
  }
}

}  // namespace emulator::platform
