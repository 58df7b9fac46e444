// The shared log name of this driver family in one process: the first
// module publishes it through an application-global window class that
// carries a pointer to its name buffer; later modules copy the name.
// StartLog and StopLog run while the library is loaded and unloaded, so they
// never throw.
#include "base_log.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base_security.h"
#include "device_folder.h"
#include "platform.h"

namespace emulator {

const wchar_t kBaseLogClassName[] = L"_com.tellun.baselog.dataclass";

namespace {

const char kBaseLogClassNameA[] = "_com.tellun.baselog.dataclass";
constexpr std::uint32_t kUnknownSession = 9999;

HANDLE g_mutex = nullptr;                 // held only by the first module
char g_logName[kLogNameBufferSize] = {};  // ANSI, zero-terminated
WNDCLASSA g_classRecord = {};

// The module that links this library (the driver DLL, or a test program).
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&g_logName), &module);
  return module;
}

std::wstring ModuleFileName(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    if (length < buffer.size()) return buffer.substr(0, length);
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring WithoutExtension(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ComputerName() {
  wchar_t buffer[262] = {};
  DWORD size = 261;
  if (!GetComputerNameW(buffer, &size)) return std::wstring();
  return std::wstring(buffer, size);
}

std::uint32_t SessionId() {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return kUnknownSession;
  return session;
}

void SetLogName(const std::wstring& name) {
  std::memset(g_logName, 0, sizeof g_logName);
  const std::string ansi = ToAnsi(name);
  std::memcpy(g_logName, ansi.data(), std::min(ansi.size(), kLogNameMaxLength));
}

}  // namespace

std::wstring BaseLogMutexName(std::uint32_t processId) {
  wchar_t digits[16];
  std::swprintf(digits, 16, L"%.6X", static_cast<unsigned>(processId));
  return std::wstring(L"_com.tellun.baselog.host_") + digits;
}

std::wstring FormatLogFileName(const std::wstring& basePath, const std::wstring& suffix,
                               const std::wstring& computerName, std::uint32_t sessionId) {
  return basePath + suffix + L"_" + computerName + L"_" + std::to_wstring(sessionId) + L".log";
}

std::wstring GetLogFolder() {
  const std::wstring common = GetSpecialFolderPath(kCommonAppDataFolder);
  if (common.empty()) throw std::runtime_error("No application-data folder is available for logs");
  const std::wstring folder = common + L"ZemvoEquipment\\LOGs\\";
  std::filesystem::create_directories(std::filesystem::path(folder));
  try {
    GrantEveryoneAccess(folder);
  } catch (const std::exception&) {
    // The folder stays usable by this user; the extra access is optional.
  }
  return folder;
}

void StartLog(const std::wstring& suffix) {
  if (!g_mutex) {
    g_mutex = CreateMutexW(nullptr, TRUE, BaseLogMutexName(GetCurrentProcessId()).c_str());
    if (g_mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
      // Another module of the family in this process came first.
      CloseHandle(g_mutex);
      g_mutex = nullptr;
    }
  }
  InitLogName(suffix);
}

bool InitLogName(const std::wstring& suffix) {
  std::memset(g_logName, 0, sizeof g_logName);
  const HMODULE self = ThisModule();
  try {
    if (g_mutex) {
      const std::wstring base = GetLogFolder() + WithoutExtension(FileNameOf(ModuleFileName(self)));
      SetLogName(FormatLogFileName(base, suffix, ComputerName(), SessionId()));
      // No window of this class is ever made: the class only carries the
      // pointer to the name for the later modules of the process.
      g_classRecord = WNDCLASSA{};
      g_classRecord.style = CS_GLOBALCLASS;
      g_classRecord.hInstance = self;
      g_classRecord.lpszClassName = kBaseLogClassNameA;
      g_classRecord.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(g_logName));
      return RegisterClassA(&g_classRecord) != 0;
    }
    WNDCLASSA found = {};
    if (GetClassInfoA(self, kBaseLogClassNameA, &found) && found.lpfnWndProc) {
      std::memcpy(g_logName, reinterpret_cast<const void*>(found.lpfnWndProc), kLogNameBufferSize);
      g_logName[kLogNameBufferSize - 1] = '\0';
      return true;
    }
    const std::wstring base = WithoutExtension(ModuleFileName(nullptr));
    SetLogName(FormatLogFileName(base, suffix, ComputerName(), SessionId()));
    return true;
  } catch (const std::exception&) {
    std::memset(g_logName, 0, sizeof g_logName);
    return false;
  }
}

void StopLog() {
  if (!g_mutex) return;
  CloseHandle(g_mutex);
  UnregisterClassW(kBaseLogClassName, ThisModule());
  g_mutex = nullptr;
}

bool HoldsLogMutex() { return g_mutex != nullptr; }

std::string GetLogName() { return std::string(g_logName); }

}  // namespace emulator
