// Runs the stand-in host program on a script in a process of its own and
// waits for it a limited time (Windows only): for sessions whose end is the
// point, such as a library fault the host process must not survive, or
// must not hang on.
#pragma once

#if defined(_WIN32)

#include <cstdint>
#include <string>

namespace hostcli {

struct ScriptProcess {
  bool started = false;   // hostcli.exe could be started
  bool ended = false;     // the process ended within the time-out (else it was killed)
  uint32_t exitCode = 0;  // its exit status, when it ended
  std::string output;     // what it printed (standard output and error)
};

// A text as a script argument: in quotes, with backslashes and quotes
// escaped (a Windows path keeps its backslashes).
std::string QuotedScriptText(const std::string& text);

// Writes `script` to a file next to hostcli.exe, runs hostcli.exe on it and
// waits up to `timeoutMs`; a process still running then is ended. A fault
// that nothing in hostcli handles ends it with the fault's code.
ScriptProcess RunScriptProcess(const std::string& script, uint32_t timeoutMs);

}  // namespace hostcli

#endif
