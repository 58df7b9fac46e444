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

const char16_t kBaseLogClassName[] = u"_com.tellun.baselog.dataclass";

namespace {

const char kBaseLogClassNameA[] = "_com.tellun.baselog.dataclass";
constexpr std::uint32_t kUnknownSession = 9999;

HANDLE g_mutex = nullptr;                 // held only by the first module
char g_logName[kLogNameBufferSize] = {};  // ANSI, zero-terminated
WNDCLASSA g_classRecord = {};

std::u16string WithoutExtension(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::u16string ComputerName() {
  wchar_t buffer[262] = {};
  DWORD size = 261;
  if (!GetComputerNameW(buffer, &size)) return std::u16string();
  return platform::FromWide(buffer, size);
}

std::uint32_t SessionId() {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return kUnknownSession;
  return session;
}

void SetLogName(const std::u16string& name) {
  std::memset(g_logName, 0, sizeof g_logName);
  const std::string ansi = platform::ToAnsi(name);
  std::memcpy(g_logName, ansi.data(), std::min(ansi.size(), kLogNameMaxLength));
}

}  // namespace

std::u16string BaseLogMutexName(std::uint32_t processId) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.6X", static_cast<unsigned>(processId));
  return u"_com.tellun.baselog.host_" + host::FromUtf8(digits);
}

std::u16string FormatLogFileName(const std::u16string& basePath, const std::u16string& suffix,
                               const std::u16string& computerName, std::uint32_t sessionId) {
  return basePath + suffix + u"_" + computerName + u"_" + host::FromUtf8(std::to_string(sessionId)) + u".log";
}

std::u16string GetLogFolder() {
  const std::u16string common = GetSpecialFolderPath(kCommonAppDataFolder);
  if (common.empty()) throw std::runtime_error("No application-data folder is available for logs");
  const std::u16string folder = common + u"ZemvoEquipment\\LOGs\\";
  std::filesystem::create_directories(std::filesystem::path(folder));
  try {
    GrantEveryoneAccess(folder);
  } catch (const std::exception&) {
    // The folder stays usable by this user; the extra access is optional.
  }
  return folder;
}

void StartLog(const std::u16string& suffix) {
  if (!g_mutex) {
    g_mutex = CreateMutexW(nullptr, TRUE, platform::AsWide(BaseLogMutexName(GetCurrentProcessId())));
    if (g_mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
      // Another module of the family in this process came first.
      CloseHandle(g_mutex);
      g_mutex = nullptr;
    }
  }
  InitLogName(suffix);
}

bool InitLogName(const std::u16string& suffix) {
  std::memset(g_logName, 0, sizeof g_logName);
  const HMODULE self = static_cast<HMODULE>(platform::ThisModule());
  try {
    if (g_mutex) {
      const std::u16string base = GetLogFolder() + WithoutExtension(platform::FileNameOf(platform::ModulePath()));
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
    const std::u16string base = WithoutExtension(platform::ExecutablePath());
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
  UnregisterClassW(platform::AsWide(kBaseLogClassName), static_cast<HMODULE>(platform::ThisModule()));
  g_mutex = nullptr;
}

bool HoldsLogMutex() { return g_mutex != nullptr; }

std::string GetLogName() { return std::string(g_logName); }

}  // namespace emulator
