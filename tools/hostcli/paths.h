// Where the stand-in finds the libraries it loads: next to its own program.
#pragma once

#include <string>

namespace hostcli {

// Folder of the running executable, with a trailing separator.
std::string ExecutableFolder();

// Name of a native library as built on this platform (".dll" or ".so").
std::string LibraryFileName(const std::string& baseName);

}  // namespace hostcli
