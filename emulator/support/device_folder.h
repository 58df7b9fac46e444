// Where the emulator keeps its data: the machine's common application-data
// folder followed by "a_emulpos83". One folder serves every emulator object
// of the machine, whatever its device ID. Windows only.
// Offers GetSpecialFolderPath and GetDeviceFolder.
#pragma once

#include <string>

namespace emulator {

// Shell special folder ids used here.
constexpr int kCommonAppDataFolder = 0x23;  // 35: the common application data
constexpr int kUserAppDataFolder = 0x1a;    // 26: the user's application data

// The special folder's path with a trailing backslash (the shell is asked to
// create it). When the shell cannot give it, the user's application-data
// folder instead; when it cannot give that either, the empty text.
std::u16string GetSpecialFolderPath(int folderId);

// The common application-data folder (created when missing), a backslash and
// "a_emulpos83", without a trailing backslash. The data folder itself is
// created by whoever writes into it. Throws std::runtime_error when no
// application-data folder can be found (nothing is then written next to the
// program instead).
std::u16string GetDeviceFolder();

}  // namespace emulator
