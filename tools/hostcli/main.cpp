// hostcli: the stand-in host on the command line. Runs a script (a file, or
// standard input with "-" or no argument), one call a line; see script.h.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

#include "paths.h"
#include "script.h"
#include "utf.h"

// The command line's arguments as UTF-8. On Windows they are read from the
// wide command line: the narrow argv has been through the code page, which
// cannot hold every file name.
static std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
#if defined(_WIN32)
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i)
      arguments.push_back(host::ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
    LocalFree(wide);
    return arguments;
  }
#endif
  arguments.assign(argv, argv + argc);
  return arguments;
}

#if defined(_WIN32)
// Appends a text at `end` (this runs after a fault: no allocation).
static void Append(char*& end, const char* text) {
  while (*text != '\0') *end++ = *text++;
}

// A fault that nothing in the process handles ends it with the fault's code,
// as a host's own crash handling would; no debugger is started and no crash
// box waits for an answer. A shell sees only the low byte of that exit
// status (5 for 0xC0000005), so the whole code is written to standard error
// first: straight to its handle, with no allocation and no C runtime lock,
// which the faulting thread may hold. The transcript is already out, since
// the script runner flushes every line as it goes.
static LONG WINAPI EndOnUnhandledFault(EXCEPTION_POINTERS* fault) {
  const DWORD code = fault->ExceptionRecord->ExceptionCode;
  char text[128];
  char* end = text;
  Append(end, "hostcli: ended by an unhandled fault; exit status 0x");
  for (int shift = 28; shift >= 0; shift -= 4) *end++ = "0123456789ABCDEF"[(code >> shift) & 0xF];
  Append(end, " (a shell shows only its low byte: ");
  const unsigned low = code & 0xFF;
  if (low >= 100) *end++ = static_cast<char>('0' + low / 100);
  if (low >= 10) *end++ = static_cast<char>('0' + low / 10 % 10);
  *end++ = static_cast<char>('0' + low % 10);
  Append(end, ")\r\n");  // a line as the C runtime's text mode writes it
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(end - text), &written, nullptr);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  SetUnhandledExceptionFilter(EndOnUnhandledFault);
#endif
  const std::vector<std::string> args = Arguments(argc, argv);
  if (args.size() > 2 || (args.size() == 2 && (args[1] == "--help" || args[1] == "-h"))) {
    std::cerr << "usage: hostcli [script | -]\n";
    return args.size() > 2 ? 2 : 0;
  }
  hostcli::ScriptRunner runner(std::cout);
  bool ok;
  if (args.size() == 2 && args[1] != "-") {
    errno = 0;
    std::ifstream file(hostcli::NativePath(args[1]).c_str());
    if (!file) {
      const int error = errno;
      std::cerr << "hostcli: cannot open script '" << args[1] << "'";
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
