#include "script_process.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>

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
  // A name of its own for each run: a process that a run's host started and
  // that outlives it (the Wine desktop) may still hold the run's output file.
  static std::atomic<unsigned> runs{0};
  const std::string scriptPath = folder + "script-process-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(++runs) + ".script";
  {
    std::ofstream file(NativePath(scriptPath).c_str(), std::ios::binary);
    file << script;
  }
  std::wstring command = NativePath("\"" + folder + "hostcli.exe\" \"" + scriptPath + "\"");
  // Its output goes to a file of its own: the processes it may start (the
  // Wine desktop, for one) must not keep the test runner's output open.
  const std::string outputPath = scriptPath + ".out";
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE output = CreateFileW(NativePath(outputPath).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  const BOOL created = output != INVALID_HANDLE_VALUE &&
                       CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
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
  {
    std::ifstream file(NativePath(outputPath).c_str(), std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  DeleteFileW(NativePath(outputPath).c_str());
  DeleteFileW(NativePath(scriptPath).c_str());
  return outcome;
}

}  // namespace hostcli
