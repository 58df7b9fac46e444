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

std::u16string ComputerName() {
  wchar_t buffer[262] = {};
  DWORD size = 261;
  GetComputerNameW(buffer, &size);
  return platform::FromWide(buffer);
}

std::uint32_t Session() {
  DWORD session = 9999;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

std::u16string ThisProgramWithoutExtension() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string out = platform::FromWide(path);
  return out.substr(0, out.find_last_of(u'.'));
}

bool MutexExists() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, platform::AsWide(BaseLogMutexName(GetCurrentProcessId())));
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

bool ClassExists() {
  WNDCLASSA found = {};
  return GetClassInfoA(GetModuleHandleW(nullptr), "_com.tellun.baselog.dataclass", &found) != 0;
}

TEST(BaseLogNames, MutexAndFileName) {
  EXPECT_EQ(BaseLogMutexName(6699), u"_com.tellun.baselog.host_001A2B");
  EXPECT_EQ(BaseLogMutexName(0x12345678), u"_com.tellun.baselog.host_12345678");
  EXPECT_EQ(FormatLogFileName(u"C:\\Logs\\a_emulpos83", u"", u"KASSA1", 1),
            u"C:\\Logs\\a_emulpos83_KASSA1_1.log");
  EXPECT_EQ(FormatLogFileName(u"C:\\x", u"sfx", u"PC", 9999), u"C:\\xsfx_PC_9999.log");
}

// One story, in order, since the mutex and the class are per process.
TEST(BaseLog, FirstModulePublishesTheNameAndLaterModulesCopyIt) {
  ASSERT_FALSE(MutexExists());
  ASSERT_FALSE(ClassExists());

  // 1. This program is the first module of the process.
  StartLog(u"");
  EXPECT_TRUE(HoldsLogMutex());
  EXPECT_TRUE(MutexExists());
  EXPECT_TRUE(ClassExists());
  const std::u16string expected = FormatLogFileName(GetLogFolder() + u"emulator_support_win_tests",
                                                  u"", ComputerName(), Session());
  EXPECT_EQ(GetLogName(), platform::ToAnsi(expected));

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
    EXPECT_EQ(probe.Name(), platform::ToAnsi(FormatLogFileName(GetLogFolder() + u"emulator_baselog_probe", u"",
                                                     ComputerName(), Session())));
    EXPECT_TRUE(ClassExists());
  }
  EXPECT_FALSE(MutexExists());
  EXPECT_FALSE(ClassExists());

  // 4. Not the first (the mutex exists) but no class: next to the program.
  HANDLE foreign = CreateMutexW(nullptr, FALSE, platform::AsWide(BaseLogMutexName(GetCurrentProcessId())));
  ASSERT_NE(foreign, nullptr);
  {
    Probe probe;
    EXPECT_FALSE(probe.Holds());
    EXPECT_EQ(probe.Name(), platform::ToAnsi(FormatLogFileName(ThisProgramWithoutExtension(), u"",
                                                     ComputerName(), Session())));
  }
  CloseHandle(foreign);
}

TEST(BaseLog, LogFolderIsCreatedAndOpenToEveryone) {
  const std::u16string folder = GetLogFolder();
  EXPECT_EQ(folder, GetSpecialFolderPath(kCommonAppDataFolder) + u"ZemvoEquipment\\LOGs\\");
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));

  const testing::EveryoneAccess access = testing::ReadEveryoneAccess(folder);
  ASSERT_EQ(access.readResult, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(!access.hasList || (access.fullAccess && access.inherited));
}

TEST(DeviceFolder, UnderTheCommonApplicationData) {
  const std::u16string common = GetSpecialFolderPath(kCommonAppDataFolder);
  ASSERT_FALSE(common.empty());
  EXPECT_EQ(common.back(), u'\\');
  EXPECT_TRUE(fs::is_directory(fs::path(common)));
  EXPECT_EQ(GetDeviceFolder(), common + u"a_emulpos83");
  // The same folder whichever object or device asks.
  EXPECT_EQ(GetDeviceFolder(), GetDeviceFolder());
}

}  // namespace
}  // namespace emulator
