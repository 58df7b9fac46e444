// Windows answers of the emulator's platform layer: clock, locale
// separators, the ANSI code page, system and resource texts, files shared
// between processes, module and file names, version resource, folders, INI
// files, boxes, focus and dialogs.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base_log.h"
#include "base_security.h"
#include "device_folder.h"
#include "driver_error.h"
#include "platform.h"
#include "slip_lines.h"

namespace emulator {

namespace {

// GetLocaleInfoW counts the terminating null in its answer, so more than 1 means the locale gave
// at least one character; only that first character is kept, and the fallback is used when the
// call fails or the value is empty.
char16_t LocaleChar(LCTYPE type, char16_t fallback) {
  wchar_t buffer[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 8) > 1) return static_cast<char16_t>(buffer[0]);
  return fallback;
}

}  // namespace

// GetLocalTime already gives local wall-clock fields, so each one is copied over as it is,
// milliseconds included.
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

// Each separator comes from the user's default locale on its own; one the locale cannot answer
// keeps its fallback of '/', ':' or '.'.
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

// The system's text of a code with the code: "<text> (<code>)".
std::string CodeText(DWORD code) { return SystemErrorMessage(code) + " (" + std::to_string(code) + ")"; }

// The error code is read first, before building the text, so the caller must call this straight
// after the failing call; the result reads "<what> <path>: <system text> (<code>)".
std::string LastErrorText(const char* what, const std::u16string& path) {
  const DWORD code = GetLastError();
  return std::string(what) + " " + host::ToUtf8(path) + ": " + CodeText(code);
}

// CreateFileW fails with INVALID_HANDLE_VALUE rather than null, and unique_ptr only skips its
// deleter for null, so both values are passed over here.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address through
// the pointer's address; it is released with LocalFree. An unknown code leaves message null and
// gives an empty text.
std::string SystemErrorMessage(std::uint32_t code) {
  wchar_t* message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::u16string text = FromWide(message);
  if (message) LocalFree(message);
  // The system text usually ends with a line break, so trailing CR, LF and spaces are stripped:
  // "Access is denied.\r\n" becomes "Access is denied.".
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' '))
    text.pop_back();
  return host::ToUtf8(text);
}

std::u16string LoadModuleString(unsigned id) {
  const HMODULE module = static_cast<HMODULE>(ThisModule());
  // With no buffer, LoadStringW answers a pointer to the text in the
  // resource and its length.
  const wchar_t* text = nullptr;
  // The resource text is not null-terminated, so it is copied by the returned length.
  const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? FromWide(text, static_cast<std::size_t>(length)) : std::u16string();
}

std::string ToAnsi(const std::u16string& text) {
  // A zero length is an invalid argument to WideCharToMultiByte, so the empty text returns here;
  // the first call sizes the output and the second fills it.
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_ACP, 0, AsWide(text), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, AsWide(text), size, out.data(), needed, nullptr, nullptr);
  return out;
}

std::u16string FromAnsi(const std::string& text) {
  // As in ToAnsi: the empty text returns early, then one call sizes the wide buffer and one fills
  // it.
  if (text.empty()) return std::u16string();
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::u16string();
  std::vector<wchar_t> out(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), needed);
  return FromWide(out.data(), out.size());
}

namespace {

// The byte every appender locks, far beyond any end the file reaches: the
// lock orders the appenders without ever covering bytes a reader reads.
constexpr std::uint64_t kAppendLockOffset = 0x7FFFFFFF00000000ULL;

// Splits a 64-bit offset into the low and high DWORD halves, so kAppendLockOffset gives Offset 0
// and OffsetHigh 0x7FFFFFFF.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// How long a waiting appender sleeps before it tries the lock again.
constexpr DWORD kAppendLockRetryMs = 10;

// Holds the append lock of an open file; the system drops it as well when
// the handle is closed or its process dies.
class AppendLock {
 public:
  // The system's own wait for a file lock has no time limit: the lock is
  // tried without waiting, again and again until waitMs are up. The wait is
  // measured on the precise monotonic clock: the tick count may lag behind
  // by a tick (10 to 16 ms), which would end the wait that much too early.
  AppendLock(HANDLE file, const std::u16string& path, int waitMs) : file_(file) {
    using Clock = std::chrono::steady_clock;
    // A negative waitMs counts as 0, so the loop tries the lock once and then gives up.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    for (;;) {
      OVERLAPPED at = At(kAppendLockOffset);
      // One byte is locked at kAppendLockOffset; only ERROR_LOCK_VIOLATION means another holder,
      // and any other code throws at once.
      if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return;
      const DWORD code = GetLastError();
      if (code != ERROR_LOCK_VIOLATION) throw std::runtime_error(LastErrorText("Cannot lock", path));
      // The deadline is checked only after a failed try, so even a wait of 0 makes one real
      // attempt.
      if (Clock::now() >= deadline) throw AppendLockTimeout(host::ToUtf8(path), CodeText(code));
      Sleep(kAppendLockRetryMs);
    }
  }
  ~AppendLock() {
    OVERLAPPED at = At(kAppendLockOffset);
    // Unlocks the same one-byte range; this runs before the file handle closes, because the lock
    // is declared after the handle and is destroyed first.
    UnlockFileEx(file_, 0, 1, 0, &at);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  HANDLE file_;
};

using FileHandle = std::unique_ptr<void, HandleCloser>;

// The file opened for appending, shared with every other appender and
// reader; INVALID_HANDLE_VALUE when it cannot be opened.
FileHandle OpenForAppend(const std::u16string& path, DWORD disposition) {
  // Read and write sharing lets other appenders and readers open the file at once. Without
  // FILE_FLAG_OVERLAPPED the calls stay synchronous, and OVERLAPPED only carries the offset.
  return FileHandle(CreateFileW(AsWide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

void AwaitAppendLock(const std::u16string& path, int lockWaitMs) {
  // OPEN_EXISTING never creates the file; a file that does not exist yet has no holder to wait
  // for.
  const FileHandle file = OpenForAppend(path, OPEN_EXISTING);
  if (file.get() == INVALID_HANDLE_VALUE) return;
  // The lock is released at the end of this scope, so this call only waits; it does not keep other
  // writers out.
  const AppendLock lock(file.get(), path, lockWaitMs);
}

void AppendToFile(const std::u16string& path, const std::string& bytes, const std::string& lineEnd,
                  int lockWaitMs) {
  // OPEN_ALWAYS creates a missing file; the size is read only after the lock is taken, so no other
  // appender can move the end in between.
  const FileHandle file = OpenForAppend(path, OPEN_ALWAYS);
  if (file.get() == INVALID_HANDLE_VALUE) throw std::runtime_error(LastErrorText("Cannot open", path));
  const AppendLock lock(file.get(), path, lockWaitMs);
  // Under the lock the end is this writer's alone: it is read once and
  // every byte goes there, whatever the system's own append would do.
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) throw std::runtime_error(LastErrorText("Cannot size", path));
  std::uint64_t end = static_cast<std::uint64_t>(size.QuadPart);
  std::string out;
  if (end > 0) {
    std::string tail(lineEnd.size(), '\0');
    DWORD read = 0;
    // Reads the last lineEnd.size() bytes; with "\r\n" and a 100-byte file that is bytes 98 and
    // 99. A file shorter than lineEnd reads from 0, gets too few bytes, and lineEnd is prepended.
    // An empty lineEnd skips the read and adds nothing.
    OVERLAPPED at = At(end >= tail.size() ? end - tail.size() : 0);
    if (!tail.empty() &&
        !ReadFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &read, &at))
      throw std::runtime_error(LastErrorText("Cannot read", path));
    if (read != tail.size() || tail != lineEnd) out = lineEnd;
  }
  out += bytes;
  for (std::size_t done = 0; done < out.size();) {
    OVERLAPPED at = At(end);
    DWORD written = 0;
    // Each write is capped at 1 GiB so its size fits a DWORD; partial writes continue at the
    // advanced explicit offset.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    // A write reported as zero bytes is a failure, so the loop cannot spin forever.
    if (!WriteFile(file.get(), out.data() + done, chunk, &written, &at) || written == 0)
      throw std::runtime_error(LastErrorText("Cannot write", path));
    done += written;
    end += written;
  }
}

namespace {

// GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles (261,
// 522, ...) until the name fits with room to spare; a null module names the executable.
std::u16string ModuleFile(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return FromWide(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void* ThisModule() {
  HMODULE module = nullptr;
  // This function's own address locates the module that contains it; UNCHANGED_REFCOUNT means no
  // FreeLibrary is owed. On failure the result stays null.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::u16string ExecutablePath() { return ModuleFile(nullptr); }

std::u16string ModulePath() { return ModuleFile(static_cast<HMODULE>(ThisModule())); }

std::array<uint16_t, 4> FileVersion(const std::u16string& file) {
  std::array<uint16_t, 4> v{0, 0, 0, 0};
  const std::u16string path = file.empty() ? ModulePath() : file;
  DWORD handle = 0;
  // A size of 0 means there is no version resource, so the version is zeros.
  const DWORD size = GetFileVersionInfoSizeW(AsWide(path), &handle);
  if (size == 0) return v;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(AsWide(path), 0, size, data.data())) return v;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr) return v;
  // dwFileVersionMS holds the first two parts and dwFileVersionLS the last two; for example,
  // 0x00030001 gives 3 and 1.
  v = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
       LOWORD(info->dwFileVersionLS)};
  return v;
}

std::u16string CommonAppDataFolder() { return GetSpecialFolderPath(kCommonAppDataFolder); }

bool FolderExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(AsWide(path));
  // A missing path answers INVALID_FILE_ATTRIBUTES and so counts as neither a folder nor a file.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(AsWide(path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::u16string& path) { return CreateDirectoryW(AsWide(path), nullptr) != 0; }

std::u16string IniRead(const std::u16string& file, const std::u16string& section,
                       const std::u16string& key, const std::u16string& fallback) {
  std::vector<wchar_t> buffer(2048);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(AsWide(section), AsWide(key), AsWide(fallback), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), AsWide(file));
    // A truncated answer has length size-1, so n+1 < size proves the value fit; otherwise the
    // buffer doubles from 2048 and the read is tried again.
    if (n + 1 < buffer.size()) return FromWide(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

void IniWrite(const std::u16string& file, const std::u16string& section, const std::u16string& key,
              const std::u16string& value) {
  if (WritePrivateProfileStringW(AsWide(section), AsWide(key), AsWide(value), AsWide(file))) return;
  const DWORD error = GetLastError();
  throw InOutError(u"Cannot write the file \"" + file + u"\" (system error " +
                   host::FromUtf8(std::to_string(error)) + u")");
}

std::optional<std::string> LoadDataResource(const char16_t* name) {
  HMODULE module = static_cast<HMODULE>(ThisModule());
  // The name pointer is passed through as it is; the resource data lives in the module image,
  // needs no freeing, and is copied as SizeofResource bytes.
  HRSRC info = FindResourceW(module, reinterpret_cast<LPCWSTR>(name), RT_RCDATA);
  if (info == nullptr) return std::nullopt;
  HGLOBAL handle = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (data == nullptr) return std::nullopt;
  return std::string(static_cast<const char*>(data), size);
}

void ShowErrorBox(const std::u16string& text) {
  // MB_TASKMODAL disables the calling thread's top-level windows while the box is up.
  MessageBoxW(GetActiveWindow(), AsWide(text), L"a_emulpos83", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

bool AskOkCancel(const std::u16string& question) {
  return MessageBoxW(GetActiveWindow(), AsWide(question), L"Подтверждение",
                     MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
}

void StoreFocus(std::vector<void*>* stack) {
  // The window is pushed even when it is null, so every RestoreFocus pops exactly one entry; it
  // stays disabled during the host call.
  HWND window = GetForegroundWindow();
  stack->push_back(window);
  if (window != nullptr) EnableWindow(window, FALSE);
}

void RestoreFocus(std::vector<void*>* stack) {
  if (stack->empty()) return;
  HWND window = static_cast<HWND>(stack->back());
  // The saved window may have been destroyed meanwhile, so it is re-enabled and focused only while
  // it still exists; the entry is popped in every case.
  if (IsWindow(window)) {
    EnableWindow(window, TRUE);
    if (GetForegroundWindow() != window) {
      SetForegroundWindow(window);
      SendMessageW(window, WM_SETFOCUS, 0, 0);
    }
  }
  stack->pop_back();
}

void SetCurrentFolder(const std::u16string& folder) {
  if (SetCurrentDirectoryW(AsWide(folder))) return;
  const DWORD error = GetLastError();
  // A missing folder is passed over; any other failure raises DriverError.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  throw DriverError(u"Cannot set the current directory to \"" + folder + u"\"");
}

std::u16string DeviceFolder() { return GetDeviceFolder(); }

void ShareDataFolders(const std::u16string& dataFolder) {
  // create_directories throws std::filesystem::filesystem_error when it cannot create the folder,
  // so no access is granted in that case.
  std::filesystem::create_directories(std::filesystem::path(dataFolder));
  GrantEveryoneAccess(dataFolder);
  GrantEveryoneAccess(GetLogFolder());
}

namespace {
INT_PTR CALLBACK OkCancelProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  // Returning TRUE from WM_INITDIALOG lets the system set the default focus. OK or Cancel ends the
  // dialog with its button id, which DialogBoxParamW then returns.
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(window, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}
}  // namespace

bool ShowOkCancelDialog(int templateId) {
  // DialogBoxParamW returns -1 when the dialog cannot be created, which also reads as not OK.
  return DialogBoxParamW(static_cast<HMODULE>(ThisModule()), MAKEINTRESOURCEW(templateId), GetActiveWindow(),
                         OkCancelProc, 0) == IDOK;
}

}  // namespace emulator::platform
