// Windows answers of the emulator's platform edge.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "base_log.h"
#include "base_security.h"
#include "device_folder.h"
#include "emulator_platform.h"
#include "ole_value.h"
#include "resource.h"

namespace emulator::platform {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U(const wchar_t* s, size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::u16string ModuleFile(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return U(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::u16string ExecutableFileName() {
  const std::u16string path = ModuleFile(nullptr);
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string ModulePath() { return ModuleFile(ThisModule()); }

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::array<uint16_t, 4> FileVersion(const std::u16string& file) {
  std::array<uint16_t, 4> v{0, 0, 0, 0};
  const std::u16string path = file.empty() ? ModulePath() : file;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(W(path), &handle);
  if (size == 0) return v;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(W(path), 0, size, data.data())) return v;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr) return v;
  v = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
       LOWORD(info->dwFileVersionLS)};
  return v;
}

std::u16string CommonAppDataFolder() {
  const std::wstring path = GetSpecialFolderPath(kCommonAppDataFolder);
  return U(path.c_str(), path.size());
}

char16_t PathDelimiter() { return u'\\'; }

bool FolderExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::u16string& path) { return CreateDirectoryW(W(path), nullptr) != 0; }

std::u16string IniRead(const std::u16string& file, const std::u16string& section,
                       const std::u16string& key, const std::u16string& fallback) {
  std::vector<wchar_t> buffer(2048);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(W(section), W(key), W(fallback), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), W(file));
    if (n + 1 < buffer.size()) return U(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

void IniWrite(const std::u16string& file, const std::u16string& section, const std::u16string& key,
              const std::u16string& value) {
  if (WritePrivateProfileStringW(W(section), W(key), W(value), W(file))) return;
  const DWORD error = GetLastError();
  throw InOutError(u"Cannot write the file \"" + file + u"\" (system error " +
                   Utf8ToWide(std::to_string(error)) + u")");
}

std::optional<std::string> LoadDataResource(const char16_t* name) {
  HMODULE module = ThisModule();
  HRSRC info = FindResourceW(module, reinterpret_cast<LPCWSTR>(name), RT_RCDATA);
  if (info == nullptr) return std::nullopt;
  HGLOBAL handle = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (data == nullptr) return std::nullopt;
  return std::string(static_cast<const char*>(data), size);
}

void ShowErrorBox(const std::u16string& text) {
  MessageBoxW(GetActiveWindow(), W(text), L"a_emulpos83", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

bool AskOkCancel(const std::u16string& question) {
  return MessageBoxW(GetActiveWindow(), W(question), L"Подтверждение",
                     MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
}

void StoreFocus(std::vector<void*>* stack) {
  HWND window = GetForegroundWindow();
  stack->push_back(window);
  if (window != nullptr) EnableWindow(window, FALSE);
}

void RestoreFocus(std::vector<void*>* stack) {
  if (stack->empty()) return;
  HWND window = static_cast<HWND>(stack->back());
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
  if (SetCurrentDirectoryW(W(folder))) return;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  throw DriverError(u"Cannot set the current directory to \"" + folder + u"\"");
}

std::wstring DeviceFolder() { return GetDeviceFolder(); }

void ShareDataFolders(const std::wstring& dataFolder) {
  std::filesystem::create_directories(std::filesystem::path(dataFolder));
  GrantEveryoneAccess(dataFolder);
  GrantEveryoneAccess(GetLogFolder());
}

namespace {
INT_PTR CALLBACK SettingsProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(window, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}
}  // namespace

bool ShowSettingsForm() {
  return DialogBoxParamW(ThisModule(), MAKEINTRESOURCEW(IDD_SETTINGS), GetActiveWindow(), SettingsProc, 0) == IDOK;
}

std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::vector<wchar_t> out(n > 0 ? n : 0);
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return U(out.data(), out.size());
}

}  // namespace emulator::platform
