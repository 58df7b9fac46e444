#include "script_process.h"

#include <windows.h>

#include <fstream>

#include "paths.h"

namespace hostcli {

std::string QuotedScriptText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

ScriptProcess RunScriptProcess(const std::string& script, uint32_t timeoutMs) {
  ScriptProcess outcome;
  const std::string folder = ExecutableFolder();
  const std::string scriptPath =
      folder + "script-process-" + std::to_string(GetCurrentProcessId()) + ".script";
  {
    std::ofstream file(scriptPath, std::ios::binary);
    file << script;
  }
  std::string command = "\"" + folder + "hostcli.exe\" \"" + scriptPath + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (created) {
    outcome.started = true;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      outcome.ended = true;
      outcome.exitCode = code;
    } else {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  DeleteFileA(scriptPath.c_str());
  return outcome;
}

}  // namespace hostcli
