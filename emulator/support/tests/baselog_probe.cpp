// A second module of the driver family for the log-name tests: a library
// that links the support library and, like the driver, starts the shared log
// name when it is loaded and stops it when it is unloaded.
#include <windows.h>

#include <cstring>

#include "base_log.h"

extern "C" __declspec(dllexport) BOOL ProbeHoldsLogMutex() { return emulator::HoldsLogMutex(); }

extern "C" __declspec(dllexport) void ProbeLogName(char* buffer, int size) {
  const std::string name = emulator::GetLogName();
  std::strncpy(buffer, name.c_str(), static_cast<std::size_t>(size) - 1);
  buffer[size - 1] = '\0';
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) emulator::StartLog(u"");
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) emulator::StopLog();
  return TRUE;
}
