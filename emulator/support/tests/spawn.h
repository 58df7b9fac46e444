// Starts helper programs side by side and waits for all of them, so that a
// test can have several processes use one journal file at the same time.
#pragma once

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "platform.h"

namespace emulator::testing {

// Runs every command (program path first) at once; returns their exit codes
// (-1 for one that could not start).
inline std::vector<int> RunTogether(const std::vector<std::vector<std::u16string>>& commands) {
  std::vector<int> codes(commands.size(), -1);
#if defined(_WIN32)
  std::vector<PROCESS_INFORMATION> started(commands.size());
  std::vector<bool> ok(commands.size(), false);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::wstring line;
    for (const std::u16string& arg : commands[i]) line += L"\"" + std::wstring(platform::AsWide(arg)) + L"\" ";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    ok[i] = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &started[i]) != 0;
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!ok[i]) continue;
    WaitForSingleObject(started[i].hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started[i].hProcess, &code);
    codes[i] = static_cast<int>(code);
    CloseHandle(started[i].hProcess);
    CloseHandle(started[i].hThread);
  }
#else
  std::vector<pid_t> pids(commands.size(), -1);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::vector<std::string> args;
    for (const std::u16string& arg : commands[i]) args.push_back(host::ToUtf8(arg));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pids[i], argv[0], nullptr, nullptr, argv.data(), environ) != 0) pids[i] = -1;
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (pids[i] < 0) continue;
    int status = 0;
    waitpid(pids[i], &status, 0);
    codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
#endif
  return codes;
}

}  // namespace emulator::testing
