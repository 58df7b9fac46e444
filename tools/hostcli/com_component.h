// The stand-in host's COM path: creates a COM add-in and talks to it through
// IInitDone and ILanguageExtender with safe arrays of variants. Windows:
// registers the in-process server and creates the add-in from its
// programmatic identifier. Linux: goes through the server's exports.
#pragma once

#include <memory>
#include <string>

#include "component.h"

namespace hostcli {

std::unique_ptr<Component> OpenComComponent(const std::string& libraryPath,
                                            const std::u16string& progId, std::string* error);

}  // namespace hostcli
