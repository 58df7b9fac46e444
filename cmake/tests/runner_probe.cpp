// A GoogleTest program whose one test passes, for the tests of the test
// runner itself. ZEMVO_RUNNER_PROBE makes it end badly after GoogleTest has
// printed its success line: "terminate" as a C++ run time does when an
// exception cannot be handled, "status" with exit status 7.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>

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

}  // namespace
