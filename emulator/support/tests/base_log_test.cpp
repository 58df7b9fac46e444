// The shared log name across the modules of one process: this test program
// is one module, the probe library (built from the same support library) is
// another; plus the log folder and the data folder.
#include "base_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device_folder.h"
#include "everyone_access.h"
#include "platform.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;

using ProbeHolds = BOOL (*)();
using ProbeName = void (*)(char*, int);

struct Probe {
  HMODULE module = nullptr;
  Probe() { module = LoadLibraryW(L"emulator_baselog_probe.dll"); }
  ~Probe() {
    if (module) FreeLibrary(module);
  }
  bool Holds() const {
    return reinterpret_cast<ProbeHolds>(
               reinterpret_cast<void*>(GetProcAddress(module, "ProbeHoldsLogMutex")))() != 0;
  }
  std::string Name() const {
    char buffer[kLogNameBufferSize] = {};
    reinterpret_cast<ProbeName>(reinterpret_cast<void*>(GetProcAddress(module, "ProbeLogName")))(
        buffer, sizeof buffer);
    return buffer;
  }
};

std::wstring ComputerName() {
  wchar_t buffer[262] = {};
  DWORD size = 261;
  GetComputerNameW(buffer, &size);
  return buffer;
}

std::uint32_t Session() {
  DWORD session = 9999;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

std::wstring ThisProgramWithoutExtension() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring out = path;
  return out.substr(0, out.find_last_of(L'.'));
}

bool MutexExists() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, BaseLogMutexName(GetCurrentProcessId()).c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

bool ClassExists() {
  WNDCLASSA found = {};
  return GetClassInfoA(GetModuleHandleW(nullptr), "_com.tellun.baselog.dataclass", &found) != 0;
}

TEST(BaseLogNames, MutexAndFileName) {
  EXPECT_EQ(BaseLogMutexName(6699), L"_com.tellun.baselog.host_001A2B");
  EXPECT_EQ(BaseLogMutexName(0x12345678), L"_com.tellun.baselog.host_12345678");
  EXPECT_EQ(FormatLogFileName(L"C:\\Logs\\a_emulpos83", L"", L"KASSA1", 1),
            L"C:\\Logs\\a_emulpos83_KASSA1_1.log");
  EXPECT_EQ(FormatLogFileName(L"C:\\x", L"sfx", L"PC", 9999), L"C:\\xsfx_PC_9999.log");
}

// One story, in order, since the mutex and the class are per process.
TEST(BaseLog, FirstModulePublishesTheNameAndLaterModulesCopyIt) {
  ASSERT_FALSE(MutexExists());
  ASSERT_FALSE(ClassExists());

  // 1. This program is the first module of the process.
  StartLog(L"");
  EXPECT_TRUE(HoldsLogMutex());
  EXPECT_TRUE(MutexExists());
  EXPECT_TRUE(ClassExists());
  const std::wstring expected = FormatLogFileName(GetLogFolder() + L"emulator_support_win_tests",
                                                  L"", ComputerName(), Session());
  EXPECT_EQ(GetLogName(), ToAnsi(expected));

  // 2. A second module loaded meanwhile ends with the identical name.
  {
    Probe probe;
    ASSERT_NE(probe.module, nullptr);
    EXPECT_FALSE(probe.Holds());
    EXPECT_EQ(probe.Name(), GetLogName());
  }
  EXPECT_TRUE(ClassExists());  // the later module's unload leaves the class

  // 3. Once the first module stops, a module loaded later becomes the first.
  StopLog();
  EXPECT_FALSE(HoldsLogMutex());
  EXPECT_FALSE(MutexExists());
  EXPECT_FALSE(ClassExists());
  {
    Probe probe;
    ASSERT_NE(probe.module, nullptr);
    EXPECT_TRUE(probe.Holds());
    EXPECT_EQ(probe.Name(), ToAnsi(FormatLogFileName(GetLogFolder() + L"emulator_baselog_probe", L"",
                                                     ComputerName(), Session())));
    EXPECT_TRUE(ClassExists());
  }
  EXPECT_FALSE(MutexExists());
  EXPECT_FALSE(ClassExists());

  // 4. Not the first (the mutex exists) but no class: next to the program.
  HANDLE foreign = CreateMutexW(nullptr, FALSE, BaseLogMutexName(GetCurrentProcessId()).c_str());
  ASSERT_NE(foreign, nullptr);
  {
    Probe probe;
    EXPECT_FALSE(probe.Holds());
    EXPECT_EQ(probe.Name(), ToAnsi(FormatLogFileName(ThisProgramWithoutExtension(), L"",
                                                     ComputerName(), Session())));
  }
  CloseHandle(foreign);
}

TEST(BaseLog, LogFolderIsCreatedAndOpenToEveryone) {
  const std::wstring folder = GetLogFolder();
  EXPECT_EQ(folder, GetSpecialFolderPath(kCommonAppDataFolder) + L"ZemvoEquipment\\LOGs\\");
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));

  const testing::EveryoneAccess access = testing::ReadEveryoneAccess(folder);
  ASSERT_EQ(access.readResult, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(!access.hasList || (access.fullAccess && access.inherited));
}

TEST(DeviceFolder, UnderTheCommonApplicationData) {
  const std::wstring common = GetSpecialFolderPath(kCommonAppDataFolder);
  ASSERT_FALSE(common.empty());
  EXPECT_EQ(common.back(), L'\\');
  EXPECT_TRUE(fs::is_directory(fs::path(common)));
  EXPECT_EQ(GetDeviceFolder(), common + L"a_emulpos83");
  // The same folder whichever object or device asks.
  EXPECT_EQ(GetDeviceFolder(), GetDeviceFolder());
}

}  // namespace
}  // namespace emulator
