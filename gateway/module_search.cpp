// Module search on disk; see module_search.h.
#include "module_search.h"

#include <windows.h>

#include <cstring>

namespace gateway {

const char* const kModuleFolders[2] = {"C:\\VZT", "D:\\VZT"};
const char kModuleFileName[] = "holvexssl.dll";
const char kConfigFileName[] = "holvex.cfg";

std::string FindModuleFile(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAA entry;
  // Lists every entry of the folder through the "\*" pattern; a folder that cannot be listed
  // yields an empty result.
  HANDLE listing = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return {};
  std::string found;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Skips the "." and ".." entries, which would otherwise make the search recurse into the
      // same folder or its parent without end.
      if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0)
        continue;
      // Searches the subfolder depth-first before the later entries; the loop stops at the first
      // non-empty result.
      found = FindModuleFile(folder + "\\" + entry.cFileName, name);
    } else if (name == entry.cFileName) {
      // The name comparison is exact and case-sensitive.
      found = folder + "\\" + name;
    }
  } while (found.empty() && FindNextFileA(listing, &entry));
  FindClose(listing);
  return found;
}

}  // namespace gateway
