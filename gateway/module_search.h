// Finding the authorisation module on disk: a depth-first search of a
// folder and all its subfolders for a file of an exact (case-sensitive)
// name, with the system's ANSI find functions.
#pragma once

#include <string>

namespace gateway {

// The install folders searched for the module, in this order.
extern const char* const kModuleFolders[2];
extern const char kModuleFileName[];   // "holvexssl.dll"
extern const char kConfigFileName[];   // "holvex.cfg"

// folder + "\" + name of the first match (a match inside a subfolder listed
// before the file wins); empty when none or the folder cannot be listed.
std::string FindModuleFile(const std::string& folder, const std::string& name);

}  // namespace gateway
