// Starts helper programs side by side and waits for all of them, so that a
// test can have several processes use one journal file at the same time; or
// starts one and kills it, as a cashier's host killed from outside; or has
// one hold the text journal locked, as another program may.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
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

// Another program holding today's text journal under a device folder locked
// (journal_writer's "hold"): the whole file (what "whole") or only the byte
// every appender locks ("append"), from when holding() is true until
// Release. Its signal files are <signals>.held and <signals>.release.
class TextJournalHolder {
 public:
  TextJournalHolder(const std::u16string& deviceFolder, const char16_t* what, const std::u16string& signals)
      : held_(signals + u".held"), release_(signals + u".release") {
    Remove();
    process_ = std::make_unique<StartedProcess>(
        std::vector<std::u16string>{JournalWriterProgram(), deviceFolder, u"hold", what, held_, release_});
    // The holder starts in a second or so, several under qemu.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Exists(held_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holding_ = Exists(held_);
  }
  ~TextJournalHolder() { Release(); }
  TextJournalHolder(const TextJournalHolder&) = delete;
  TextJournalHolder& operator=(const TextJournalHolder&) = delete;

  bool holding() const { return holding_; }

  // Lets go of the lock; the holder's exit code (0 when it held the lock).
  int Release() {
    if (!process_) return code_;
    std::ofstream(std::filesystem::path(release_)) << "release\n";
    code_ = process_->Wait();
    process_.reset();
    Remove();
    return code_;
  }

 private:
  static bool Exists(const std::u16string& file) { return std::filesystem::exists(std::filesystem::path(file)); }
  void Remove() {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(held_), ignored);
    std::filesystem::remove(std::filesystem::path(release_), ignored);
  }

  std::u16string held_, release_;
  std::unique_ptr<StartedProcess> process_;
  bool holding_ = false;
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
