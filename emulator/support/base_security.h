// Gives the well-known group Everyone full access to a folder (and, by
// inheritance, to its sub-folders and files), so that every user's process
// can write the shared log and journal files. Windows only.
// Offers GrantEveryoneAccess and OsError. The emulator applies it to its
// data folder (journal, text journals, settings files) and its log folder
// at every Open, and to the log folder when it is loaded; never to a folder
// that holds executable code (the module's own folder).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace emulator {

// An operating-system failure: the Windows error code and its text
// ("System Error. Code: 5. Access is denied."), UTF-8.
class OsError : public std::runtime_error {
 public:
  explicit OsError(std::uint32_t code);
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// Adds an entry "Everyone: GENERIC_ALL, inherited by sub-folders and files"
// to the folder's access list, unless the folder has no access list (open to
// all) or already holds an Everyone entry of exactly GENERIC_ALL. Throws
// OsError when the identifier or the list cannot be read or built; a refused
// write of the new list (no right to change it) is not an error.
void GrantEveryoneAccess(const std::u16string& folder);

}  // namespace emulator
