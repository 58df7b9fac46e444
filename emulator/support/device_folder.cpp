// The emulator's data folder under the machine's common application data.
#include "device_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <stdexcept>

#include "platform.h"

namespace emulator {

std::u16string GetSpecialFolderPath(int folderId) {
  wchar_t path[MAX_PATH + 1] = {};
  // The fallback runs when the call fails or yields an empty path. The buffer is cleared before
  // the second try.
  if (!SHGetSpecialFolderPathW(nullptr, path, folderId, TRUE) || path[0] == L'\0') {
    path[0] = L'\0';
    if (!SHGetSpecialFolderPathW(nullptr, path, kUserAppDataFolder, TRUE) || path[0] == L'\0')
      return std::u16string();
  }
  // A trailing delimiter lets callers append names directly.
  return platform::IncludeTrailingPathDelimiter(platform::FromWide(path));
}

std::u16string GetDeviceFolder() {
  const std::u16string common = GetSpecialFolderPath(kCommonAppDataFolder);
  if (common.empty())
    throw std::runtime_error("No application-data folder is available for the emulator's data");
  std::error_code ignored;
  // Failures are ignored here, and an existing folder is not an error.
  std::filesystem::create_directories(std::filesystem::path(common), ignored);
  // No backslash is added because GetSpecialFolderPath already ends with one.
  return common + u"a_emulpos83";
}

}  // namespace emulator
