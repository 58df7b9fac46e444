// The emulator's platform edge: everything that asks the operating system
// (file and module names, version resource, special folders, INI files,
// locale separators, clock, boxes, dialogs and focus). Windows answers with
// the real calls; the POSIX build answers with fixed, harmless values so that
// the driver's logic runs in native unit tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emulator::platform {

// File name (no folder) of the process's executable.
std::u16string ExecutableFileName();
// Full path of this library (the module that holds the driver).
std::u16string ModulePath();
// Folder part of a path, without the trailing delimiter.
std::u16string FolderOf(const std::u16string& path);
// Fixed file version of a file; this library when file is empty; zeros without one.
std::array<uint16_t, 4> FileVersion(const std::u16string& file);

// The machine's common application-data folder with a trailing delimiter.
std::u16string CommonAppDataFolder();
char16_t PathDelimiter();
bool FolderExists(const std::u16string& path);
bool FileExists(const std::u16string& path);
bool CreateFolder(const std::u16string& path);  // one level

// INI files: a missing key reads as the default; writes create the file and
// raise InOutError when the file cannot be written.
std::u16string IniRead(const std::u16string& file, const std::u16string& section,
                       const std::u16string& key, const std::u16string& fallback);
void IniWrite(const std::u16string& file, const std::u16string& section,
              const std::u16string& key, const std::u16string& value);

// The user's locale: decimal, date and time separators.
char16_t DecimalSeparator();
char16_t DateSeparator();
char16_t TimeSeparator();

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime Now();

// Data resource of this library (RCDATA) by name; none when absent.
std::optional<std::string> LoadDataResource(const char16_t* name);

// Modal boxes on the calling thread.
void ShowErrorBox(const std::u16string& text);
// True when the cashier pressed OK.
bool AskOkCancel(const std::u16string& question);

// Focus keeping around a host call: a stack of window handles.
void StoreFocus(std::vector<void*>* stack);
void RestoreFocus(std::vector<void*>* stack);

// Sets the process's current directory; a folder that does not exist is
// passed over, any other failure raises DriverError.
void SetCurrentFolder(const std::u16string& folder);

// The emulator's data folder (journals), shared by every emulator object of
// the machine: the common application-data folder and "a_emulpos83".
std::wstring DeviceFolder();

// Creates the data folder when missing and gives every user of the machine
// full access to it and to the log folder, so that a second cashier account
// can pay and settle on the same journal. Never applied to this module's
// folder (it holds executable code). Raises what the grant raises.
void ShareDataFolders(const std::wstring& dataFolder);

// The settings form (OK and Cancel), modal; true when closed with OK.
bool ShowSettingsForm();

// Converts to and from the system's ANSI code page (a file written as text).
std::string ToAnsi(const std::u16string& text);
std::u16string FromAnsi(const std::string& text);

}  // namespace emulator::platform
