// hostcli: the stand-in host on the command line. Runs a script (a file, or
// standard input with "-" or no argument), one call a line; see script.h.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "script.h"

int main(int argc, char** argv) {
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
