// Starts helper programs side by side and waits for all of them, so that a
// test can have several processes use one journal file at the same time; or
// starts one and kills it, as a cashier's host killed from outside.
#pragma once

#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "paths.h"
#include "platform.h"

namespace emulator::testing {

// The journal tests' helper program (journal_writer.cpp), beside the test.
inline std::u16string JournalWriterProgram() {
  return host::FromUtf8(hostcli::ExecutableFolder()) +
#if defined(_WIN32)
         u"emulator_journal_writer.exe";
#else
         u"emulator_journal_writer";
#endif
}

// One started helper program (program path first in its command); waited
// for, or killed and waited for, once.
class StartedProcess {
 public:
  explicit StartedProcess(const std::vector<std::u16string>& command) {
#if defined(_WIN32)
    std::wstring line;
    for (const std::u16string& arg : command) line += L"\"" + std::wstring(platform::AsWide(arg)) + L"\" ";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
      CloseHandle(started.hThread);
      process_ = started.hProcess;
    }
#else
    std::vector<std::string> args;
    for (const std::u16string& arg : command) args.push_back(host::ToUtf8(arg));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
#endif
  }
  ~StartedProcess() { Kill(); }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  // Its exit code; -1 when it did not start or did not exit by itself.
  int Wait() {
#if defined(_WIN32)
    if (process_ == nullptr) return code_;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    code_ = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
#else
    if (pid_ < 0) return code_;
    int status = 0;
    waitpid(pid_, &status, 0);
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
#endif
    return code_;
  }

  // Ends it at once, wherever it is (no clean-up of its own runs).
  void Kill() {
#if defined(_WIN32)
    if (process_ != nullptr) TerminateProcess(process_, 137);
#else
    if (pid_ >= 0) kill(pid_, SIGKILL);
#endif
    Wait();
  }

 private:
#if defined(_WIN32)
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
  int code_ = -1;
};

// Runs every command (program path first) at once; returns their exit codes
// (-1 for one that could not start).
inline std::vector<int> RunTogether(const std::vector<std::vector<std::u16string>>& commands) {
  std::vector<std::unique_ptr<StartedProcess>> started;
  for (const auto& command : commands) started.push_back(std::make_unique<StartedProcess>(command));
  std::vector<int> codes;
  for (auto& process : started) codes.push_back(process->Wait());
  return codes;
}

}  // namespace emulator::testing
