// The log name that every module of this driver family in one process
// shares. The first module loaded into a process creates the mutex
// "_com.tellun.baselog.host_<process ID in hex>", makes the name (log folder
// + module name + "_" computer + "_" session + ".log") and publishes a
// pointer to it through the application-global window class
// "_com.tellun.baselog.dataclass"; later modules copy the name from there.
// Nothing writes to the log file; the name is kept for the module's life.
// Windows only. Offers StartLog, InitLogName, StopLog, GetLogFolder,
// GetLogName and the pure name builders BaseLogMutexName, FormatLogFileName.
//
// Call StartLog(u"") when the library is loaded (DLL_PROCESS_ATTACH) and
// StopLog() when it is unloaded (DLL_PROCESS_DETACH); "this module" is the
// module that links this library.
#pragma once

#include <cstdint>
#include <string>

namespace emulator {

constexpr std::size_t kLogNameBufferSize = 261;  // bytes, zero-filled
constexpr std::size_t kLogNameMaxLength = 259;   // characters kept

extern const char16_t kBaseLogClassName[];  // u"_com.tellun.baselog.dataclass"

// "_com.tellun.baselog.host_" + the process ID in upper-case hex, at least
// six digits.
std::u16string BaseLogMutexName(std::uint32_t processId);

// "%s%s_%s_%d.log" of base path, suffix, computer name and session ID.
std::u16string FormatLogFileName(const std::u16string& basePath, const std::u16string& suffix,
                               const std::u16string& computerName, std::uint32_t sessionId);

// Creates or finds the per-process mutex, then InitLogName(suffix).
void StartLog(const std::u16string& suffix);

// Fills the log name: as the first module (it holds the mutex) from the log
// folder and this module's name, publishing it through the window class;
// otherwise copied from the class; with no class, next to the host program.
// Returns false when the first module could not register its class.
bool InitLogName(const std::u16string& suffix);

// The first module: closes its mutex and unregisters its class.
void StopLog();

// True while this module holds the mutex (it was the first of the process).
bool HoldsLogMutex();

// The log name (ANSI code page bytes, at most 259), empty before StartLog.
std::string GetLogName();

// The common application-data folder + "ZemvoEquipment\LOGs\", created with
// its parents when missing, with Everyone given full access (errors of the
// grant are ignored). Ends with a backslash.
std::u16string GetLogFolder();

}  // namespace emulator
