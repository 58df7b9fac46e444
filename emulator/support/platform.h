// The emulator's one platform layer, for the driver and its support library
// alike: everything that asks the operating system (module and file names,
// version resource, special folders, INI files, the ANSI code page, shared
// files, boxes, dialogs and focus; the clock and the locale's separators are
// LocalNow and SystemLocaleFormat in slip_lines.h). Texts are std::u16string
// everywhere; on Windows they meet the wide Win32 calls through AsWide and
// FromWide only, and UTF-8 goes through host::ToUtf8/FromUtf8. Windows
// answers with the real calls (platform_win.cpp); the POSIX build answers
// with fixed, harmless values (platform_posix.cpp) so that the logic runs in
// native unit tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "utf.h"

namespace emulator::platform {

#if defined(_WIN32)
constexpr char16_t kPathDelimiter = u'\\';

// The one edge between the emulator's texts and the wide Win32 calls: both
// are 16-bit units on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide texts are 16-bit units");
inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* AsWide(const std::u16string& text) { return AsWide(text.c_str()); }
inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), length) : std::u16string();
}
inline std::u16string FromWide(const wchar_t* text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}
#else
constexpr char16_t kPathDelimiter = u'/';
#endif

// The folder with one path delimiter at its end.
inline std::u16string IncludeTrailingPathDelimiter(const std::u16string& folder) {
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) return folder;
  return folder + kPathDelimiter;
}

// Folder part of a path, without the trailing delimiter.
inline std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// File name part of a path (no folder).
inline std::u16string FileNameOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Full path of the process's executable.
std::u16string ExecutablePath();
// Full path of this library (the module that holds the driver).
std::u16string ModulePath();
// Fixed file version of a file; this library when file is empty; zeros without one.
std::array<uint16_t, 4> FileVersion(const std::u16string& file);

// The machine's common application-data folder with a trailing delimiter.
std::u16string CommonAppDataFolder();
bool FolderExists(const std::u16string& path);
bool FileExists(const std::u16string& path);
bool CreateFolder(const std::u16string& path);  // one level

// INI files: a missing key reads as the default; writes create the file and
// raise InOutError (driver_error.h) when the file cannot be written.
std::u16string IniRead(const std::u16string& file, const std::u16string& section,
                       const std::u16string& key, const std::u16string& fallback);
void IniWrite(const std::u16string& file, const std::u16string& section,
              const std::u16string& key, const std::u16string& value);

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
// passed over, any other failure raises DriverError (driver_error.h).
void SetCurrentFolder(const std::u16string& folder);

// The emulator's data folder (journals), shared by every emulator object of
// the machine: the common application-data folder and "a_emulpos83".
std::u16string DeviceFolder();

// Creates the data folder when missing and gives every user of the machine
// full access to it and to the log folder, so that a second cashier account
// can pay and settle on the same journal. Never applied to this module's
// folder (it holds executable code). Raises what the grant raises.
void ShareDataFolders(const std::u16string& dataFolder);

// A dialog of this library's templates with OK and Cancel (the settings
// form), modal; true when closed with OK.
bool ShowOkCancelDialog(int templateId);

// The text in the system's ANSI code page (Windows; UTF-8 on Linux).
// Characters the code page lacks become "?".
std::string ToAnsi(const std::u16string& text);
std::u16string FromAnsi(const std::string& text);

// The wait for another's lock of the file: well under the operation journal's
// 15 s, so a cashier queued behind a writer that gave up gets this failure,
// not "database is locked".
constexpr int kAppendLockWaitMs = 5000;

// The failure of an append, or of AwaitAppendLock, whose file another
// program kept locked for longer than kAppendLockWaitMs; nothing was written.
class AppendLockTimeout : public std::runtime_error {
 public:
  // cause: the system's text of the last refusal of the lock.
  AppendLockTimeout(const std::string& utf8Path, const std::string& cause)
      : std::runtime_error("Cannot lock " + utf8Path + ": locked by another program for longer than " +
                           std::to_string(kAppendLockWaitMs / 1000) + " seconds: " + cause) {}
};

// Appends the bytes, which end with lineEnd, at the end of the file (created
// when missing) as one whole record, however many writers of however many
// processes append at once: every AppendToFile holds one exclusive lock of
// the file while it reads where the file ends and writes there until every
// byte is down. The lock lies beyond the file's bytes, so readers are never
// held up, and the system drops it when its holder's process dies. When the
// file does not end with lineEnd (a writer died in the middle of its record)
// lineEnd is written first, so that this record starts on a line of its own.
// Throws AppendLockTimeout when the lock stays taken for lockWaitMs (0: it is
// tried once, without waiting), std::runtime_error for any other failure.
void AppendToFile(const std::u16string& path, const std::string& bytes, const std::string& lineEnd,
                  int lockWaitMs = kAppendLockWaitMs);

// Waits as AppendToFile does until the file's lock is free, and lets it go
// at once; a file that cannot be opened is passed over (its append will say
// why). Throws AppendLockTimeout when the lock stays taken for lockWaitMs.
void AwaitAppendLock(const std::u16string& path, int lockWaitMs = kAppendLockWaitMs);

#if defined(_WIN32)
// The module (HMODULE) that holds this code: the emulator library, or a test
// program linking the support library.
void* ThisModule();

// The system's text of a Windows error code, UTF-8, without a final break.
std::string SystemErrorMessage(std::uint32_t code);

// A string of the string table of the module that holds this code (the
// emulator library, or a test program linking this library); empty when
// the table has no such string.
std::u16string LoadModuleString(unsigned id);
#endif

}  // namespace emulator::platform
