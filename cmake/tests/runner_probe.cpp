// A GoogleTest program whose tests pass, for the tests of the test runner
// itself. ZEMVO_RUNNER_PROBE makes it end badly after GoogleTest has
// printed its success line: "terminate" as a C++ run time does when an
// exception cannot be handled, "status" with exit status 7.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Runs after main has returned, that is after GoogleTest's summary.
struct EndAfterSummary {
  ~EndAfterSummary() {
    const char* how = std::getenv("ZEMVO_RUNNER_PROBE");
    if (how == nullptr) return;
    if (std::string(how) == "terminate") std::terminate();
    if (std::string(how) == "status") std::_Exit(7);
  }
} end_after_summary;

TEST(RunnerProbe, Passes) { SUCCEED(); }

#ifdef _WIN32
// Wine writes names to the Linux file system in the character set of its
// locale; the runner gives it a UTF-8 one whatever the caller's, so a
// folder with Cyrillic letters in its name can be made.
TEST(RunnerProbe, CyrillicFolderName) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"дистрибутив" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << "Windows error " << GetLastError();
  EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}
#endif

}  // namespace
