// A file-backed stand-in for the Windows registry, for Linux builds only: the
// mPOS driver reads the .NET Framework keys and writes its COM registration
// through it, and the host stand-in reads that registration. The file is
// named by the environment variable ZEMVO_REGISTRY; without it there is no
// registry (reads find nothing, saving fails), as on a machine without the keys.
//
// File format (UTF-8), keys compared without regard to letter case:
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\NET Framework Setup\NDP\v4\Full]
//   Version=4.8.04084
//   Install=1
//   @=default value of the key
#pragma once

#include <map>
#include <string>
#include <vector>

namespace host {

class RegistryStore {
 public:
  static constexpr const char* kEnvironmentVariable = "ZEMVO_REGISTRY";
  // The file named by ZEMVO_REGISTRY, or empty.
  static std::string DefaultPath();

  explicit RegistryStore(std::string path = DefaultPath());

  // Reads the file; a missing file is an empty registry. False when there is
  // no path or the file cannot be read.
  bool Load();
  // Writes the whole registry back (through a temporary file and a rename).
  bool Save() const;

  bool HasKey(const std::string& key) const;
  // name "" or "@" is the key's unnamed (default) value.
  bool ReadValue(const std::string& key, const std::string& name, std::string* value) const;
  void WriteValue(const std::string& key, const std::string& name, const std::string& value);
  // Names of the key's direct subkeys, as first written.
  std::vector<std::string> SubKeys(const std::string& key) const;
  // Removes the key with its values and all its subkeys.
  void DeleteKey(const std::string& key);
  const std::string& path() const { return path_; }

 private:
  struct Key {
    std::string name;  // as first written
    std::map<std::string, std::string> values;  // lower-case name -> value
    std::map<std::string, std::string> valueNames;  // lower-case name -> name as written
  };
  std::string path_;
  std::map<std::string, Key> keys_;  // lower-case full path -> key
};

}  // namespace host
