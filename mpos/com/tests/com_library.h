// The library under test (its path comes from the build) and the process
// set-up of the COM path tests: a registry stand-in file of this process,
// with the .NET Framework keys the driver looks for.
#pragma once

#include <string>

#include "dynamic_library.h"
#include "ole.h"

namespace mposcom::testing {

inline const char* LibraryPath() { return MPOS_LIBRARY; }

// The registry file of this process (made once, before any test runs).
const std::string& RegistryPath();
// A fresh, empty folder under the process's temporary folder.
std::string NewFolder(const std::string& name);
std::string ReadFile(const std::string& path);

// The server's exports.
struct ServerExports {
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
  HRESULT (*dumpIdl)(const char* outputPath, const char* version) = nullptr;
};
// Loads the library (once per process) and resolves the exports.
const ServerExports& Exports();

constexpr GUID kClassId = {0x0B73D30E, 0xB95D, 0x4B66, {0x90, 0x9A, 0x09, 0x49, 0x74, 0x6E, 0xB1, 0x10}};
constexpr const char* kClassIdText = "{0B73D30E-B95D-4B66-909A-0949746EB110}";

}  // namespace mposcom::testing
