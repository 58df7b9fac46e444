// Windows services of the portable parts: clock, locale separators, the ANSI
// code page, and appending to a file that several processes share.
#include <windows.h>

#include <memory>
#include <stdexcept>

#include "platform.h"
#include "slip_lines.h"

namespace emulator {

namespace {

wchar_t LocaleChar(LCTYPE type, wchar_t fallback) {
  wchar_t buffer[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 8) > 1) return buffer[0];
  return fallback;
}

std::string LastErrorText(const char* what, const std::wstring& path) {
  const DWORD code = GetLastError();
  return std::string(what) + " " + ToUtf8(path) + ": " + SystemErrorMessage(code) + " (" +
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
  std::wstring text = message ? message : L"";
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return ToUtf8(text);
}

std::wstring LoadModuleString(unsigned id) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LoadModuleString), &module);
  // With no buffer, LoadStringW answers a pointer to the text in the
  // resource and its length.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 && text ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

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
  format.dateSeparator = LocaleChar(LOCALE_SDATE, L'/');
  format.timeSeparator = LocaleChar(LOCALE_STIME, L':');
  format.decimalSeparator = LocaleChar(LOCALE_SDECIMAL, L'.');
  return format;
}

std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

void AppendToFile(const std::wstring& path, const std::string& bytes) {
  // FILE_APPEND_DATA alone: every write lands at the end of the file, also
  // when another process appends at the same time.
  std::unique_ptr<void, HandleCloser> file(
      CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

}  // namespace emulator
