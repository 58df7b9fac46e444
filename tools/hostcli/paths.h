// Where the stand-in finds the libraries it loads: next to its own program.
// Paths are UTF-8 text everywhere in the stand-in; on Windows they meet the
// system through its wide-character calls (NativePath), never through the
// narrow ones, whose code page cannot hold every name (a folder named in
// Cyrillic under an English Windows, for one).
#pragma once

#include <string>

namespace hostcli {

// Folder of the running executable, with a trailing separator.
std::string ExecutableFolder();

// Name of a native library as built on this platform (".dll" or ".so").
std::string LibraryFileName(const std::string& baseName);

// A UTF-8 path as the platform's file calls take it: UTF-16 on Windows
// (for the wide calls, and, as .c_str(), for the file streams' wide-name
// constructors), the bytes themselves elsewhere.
#if defined(_WIN32)
std::wstring NativePath(const std::string& utf8);
#else
inline const std::string& NativePath(const std::string& utf8) { return utf8; }
#endif

}  // namespace hostcli
