// Windows answers of the platform layer for the driver: module and file
// names, version resource, folders, INI files, boxes, focus and dialogs.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "base_log.h"
#include "base_security.h"
#include "device_folder.h"
#include "platform.h"
#include "ole_value.h"
#include "resource.h"

namespace emulator::platform {
namespace {

// Passing the address of one of this module's own functions names the DLL itself, not the host
// executable. With the unchanged-refcount flag the handle needs no FreeLibrary, and on failure it
// stays null.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::u16string ModuleFile(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  // GetModuleFileNameW returns the full buffer size when it truncates, so only a count below the
  // size is a whole path. For example, a 300-character path in the first 261-character buffer
  // returns 261, and the buffer grows to 522.
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return FromWide(buffer.data(), n);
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

std::array<uint16_t, 4> FileVersion(const std::u16string& file) {
  std::array<uint16_t, 4> v{0, 0, 0, 0};
  // An empty file name means this module's own version. Any failed step leaves all four parts
  // zero.
  const std::u16string path = file.empty() ? ModulePath() : file;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(AsWide(path), &handle);
  if (size == 0) return v;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(AsWide(path), 0, size, data.data())) return v;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr) return v;
  // The four parts are major, minor, build and revision, taken from the high and low words of the
  // fixed version's two 32-bit halves.
  v = {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
       LOWORD(info->dwFileVersionLS)};
  return v;
}

std::u16string CommonAppDataFolder() { return GetSpecialFolderPath(kCommonAppDataFolder); }

bool FolderExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(AsWide(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(AsWide(path));
  // Anything that exists and is not a directory counts as a file.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolder(const std::u16string& path) { return CreateDirectoryW(AsWide(path), nullptr) != 0; }

std::u16string IniRead(const std::u16string& file, const std::u16string& section,
                       const std::u16string& key, const std::u16string& fallback) {
  std::vector<wchar_t> buffer(2048);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(AsWide(section), AsWide(key), AsWide(fallback), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), AsWide(file));
    // GetPrivateProfileStringW returns the buffer size minus one when it truncates. So a value
    // filling 2047 of 2048 characters doubles the buffer and reads again. The fallback comes back
    // when the key is missing.
    if (n + 1 < buffer.size()) return FromWide(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

void IniWrite(const std::u16string& file, const std::u16string& section, const std::u16string& key,
              const std::u16string& value) {
  // A failed write raises InOutError carrying the system error code from GetLastError.
  if (WritePrivateProfileStringW(AsWide(section), AsWide(key), AsWide(value), AsWide(file))) return;
  const DWORD error = GetLastError();
  throw InOutError(u"Cannot write the file \"" + file + u"\" (system error " +
                   host::FromUtf8(std::to_string(error)) + u")");
}

std::optional<std::string> LoadDataResource(const char16_t* name) {
  HMODULE module = ThisModule();
  // The name is passed through as the resource identifier and looked up among this module's raw
  // data (RT_RCDATA) resources.
  HRSRC info = FindResourceW(module, reinterpret_cast<LPCWSTR>(name), RT_RCDATA);
  if (info == nullptr) return std::nullopt;
  HGLOBAL handle = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (data == nullptr) return std::nullopt;
  // Resource memory stays mapped with the module, so it is copied into the returned string and
  // nothing is freed.
  return std::string(static_cast<const char*>(data), size);
}

void ShowErrorBox(const std::u16string& text) {
  MessageBoxW(GetActiveWindow(), AsWide(text), L"a_emulpos83", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

bool AskOkCancel(const std::u16string& question) {
  return MessageBoxW(GetActiveWindow(), AsWide(question), L"Подтверждение",
                     MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
}

void StoreFocus(std::vector<void*>* stack) {
  // The foreground window is remembered, even when it is null, and disabled so it takes no input
  // until RestoreFocus. Each call pushes one entry that RestoreFocus pops.
  HWND window = GetForegroundWindow();
  stack->push_back(window);
  if (window != nullptr) EnableWindow(window, FALSE);
}

void RestoreFocus(std::vector<void*>* stack) {
  if (stack->empty()) return;
  HWND window = static_cast<HWND>(stack->back());
  // The stored window may have been destroyed in the meantime, so only a live window is re-enabled
  // and brought back to the foreground. The entry is popped either way.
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
  // A missing file or path is ignored; other failures raise DriverError.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  throw DriverError(u"Cannot set the current directory to \"" + folder + u"\"");
}

std::u16string DeviceFolder() { return GetDeviceFolder(); }

void ShareDataFolders(const std::u16string& dataFolder) {
  std::filesystem::create_directories(std::filesystem::path(dataFolder));
  GrantEveryoneAccess(dataFolder);
  GrantEveryoneAccess(GetLogFolder());
}

namespace {
INT_PTR CALLBACK SettingsProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  // Only OK and Cancel end the dialog, and the pressed button's id becomes its result.
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(window, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}
}  // namespace

bool ShowSettingsForm() {
  // This is true only when the dialog ended with OK. A failure to create it returns -1, which also
  // gives false.
  return DialogBoxParamW(ThisModule(), MAKEINTRESOURCEW(IDD_SETTINGS), GetActiveWindow(), SettingsProc, 0) == IDOK;
}

}  // namespace emulator::platform
