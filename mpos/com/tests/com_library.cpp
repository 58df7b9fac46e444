// Process set-up of the COM path tests.
#include "com_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mposcom::testing {
namespace {

// This process's temporary folder, removed with everything in it at exit.
struct TemporaryFolder {
  std::string path;
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mposcom-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

std::string& TemporaryRoot() {
  static TemporaryFolder folder;
  return folder.path;
}

// Before any test: this process's registry, holding a .NET Framework 4.8.
// A child process started by a test (MPOSCOM_CHILD set) keeps the
// environment that test gave it.
const bool kProcessSetUp = [] {
  if (std::getenv("MPOSCOM_CHILD") != nullptr) return false;
  const std::string path = TemporaryRoot() + "/registry.txt";
  std::ofstream(path) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
                         "Version=4.8.04084\nInstall=1\n";
  setenv("ZEMVO_REGISTRY", path.c_str(), 1);
  return true;
}();

}  // namespace

const std::string& RegistryPath() {
  static const std::string path = TemporaryRoot() + "/registry.txt";
  return path;
}

std::string NewFolder(const std::string& name) {
  static int serial = 0;
  const std::string folder = TemporaryRoot() + "/" + name + "-" + std::to_string(++serial);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) ADD_FAILURE() << "cannot make " << folder << ": " << error.message();
  return folder;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const ServerExports& Exports() {
  // Loaded once and kept for the life of the process, as a host keeps the
  // servers it uses; the components of the tests load and unload their own.
  static hostcli::DynamicLibrary& library = *new hostcli::DynamicLibrary();
  static ServerExports exports;
  if (!library.IsLoaded()) {
    std::string error;
    if (!library.Load(LibraryPath(), &error)) {
      ADD_FAILURE() << error;
      return exports;
    }
    exports.getClassObject = library.Function<decltype(exports.getClassObject)>("DllGetClassObject");
    exports.canUnloadNow = library.Function<decltype(exports.canUnloadNow)>("DllCanUnloadNow");
    exports.registerServer = library.Function<decltype(exports.registerServer)>("DllRegisterServer");
    exports.unregisterServer = library.Function<decltype(exports.unregisterServer)>("DllUnregisterServer");
    exports.dumpIdl = library.Function<decltype(exports.dumpIdl)>("DumpIDL");
  }
  return exports;
}

}  // namespace mposcom::testing
