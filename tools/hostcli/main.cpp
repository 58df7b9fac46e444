// hostcli: the stand-in host on the command line. Runs a script (a file, or
// standard input with "-" or no argument), one call a line; see script.h.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "script.h"

#if defined(_WIN32)
// A fault that nothing in the process handles ends it with the fault's code,
// as a host's own crash handling would; no debugger is started and no crash
// box waits for an answer.
static LONG WINAPI EndOnUnhandledFault(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  SetUnhandledExceptionFilter(EndOnUnhandledFault);
#endif
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))) {
    std::cerr << "usage: hostcli [script | -]\n";
    return argc > 2 ? 2 : 0;
  }
  hostcli::ScriptRunner runner(std::cout);
  bool ok;
  if (argc == 2 && std::string(argv[1]) != "-") {
    errno = 0;
    std::ifstream file(argv[1]);
    if (!file) {
      const int error = errno;
      std::cerr << "hostcli: cannot open script '" << argv[1] << "'";
      if (error != 0) std::cerr << ": " << std::strerror(error);
      std::cerr << "\n";
      return 2;
    }
    ok = runner.Run(file, std::cerr);
  } else {
    ok = runner.Run(std::cin, std::cerr);
  }
  std::cout.flush();
  return ok ? 0 : 1;
}
