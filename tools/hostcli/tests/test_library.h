// Paths of the libraries the stand-in's tests load (built next to them).
#pragma once

#include <string>

#include "paths.h"

namespace hostcli {

inline std::string TestComponentPath() { return ExecutableFolder() + LibraryFileName("testcomponent"); }
inline std::string NoExportsPath() { return ExecutableFolder() + LibraryFileName("noexports"); }

}  // namespace hostcli
