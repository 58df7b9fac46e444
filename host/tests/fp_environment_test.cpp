// The floating-point environment at the boundary: a caller's unusual
// settings never change an amount's kopecks nor trap in our arithmetic, and
// the caller gets back exactly what it had.
#include "fp_environment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <optional>

#include "acquiring_contract.h"
#include "host_fp_state.h"

namespace {

using hostcli::kHostFpStates;
using hostcli::UnderHostFpState;
using HostState = hostcli::HostFpState;

// Compares with hostcli::AsRead(expected), the form a loaded state takes when read back, instead
// of the loaded values themselves. The x87 control, the x87 status and MXCSR must all match.
void ExpectSame(const host::FpControl& expected, const host::FpControl& actual) {
  const host::FpControl read = hostcli::AsRead(expected);
  EXPECT_EQ(read.x87Control, actual.x87Control);
  EXPECT_EQ(read.x87Status, actual.x87Status);
  EXPECT_EQ(read.mxcsr, actual.mxcsr);
}

TEST(FpEnvironment, LoadingAndReadingGiveTheSameState) {
  // Loading a host state and running an empty body must read back that same state; the other tests
  // here build on this.
  for (const HostState& s : kHostFpStates) {
    SCOPED_TRACE(s.name);
    ExpectSame(s.control, UnderHostFpState(s.control, [] {}));
  }
}

TEST(FpEnvironment, TheKnownEnvironmentHoldsInsideAndTheCallersComesBack) {
  for (const HostState& s : kHostFpStates) {
    SCOPED_TRACE(s.name);
    host::FpControl inside;
    const host::FpControl after = UnderHostFpState(s.control, [&] {
      // While the KnownFpEnvironment lives, the control words must be kKnownX87Control and
      // kKnownMxcsr whatever the host loaded. After it ends, the caller's full state, flags
      // included, must be back.
      const host::KnownFpEnvironment known;
      inside = host::ReadFpControl();
      // A quiet comparison with a NaN and an overflow: both would trap under
      // the unmasked state, and set flags that must not reach the caller.
      volatile double nan = std::numeric_limits<double>::quiet_NaN();
      // Volatile keeps the compiler from folding the NaN comparison and the overflow, so both
      // really run on the unit.
      volatile double big = DBL_MAX;
      volatile bool less = nan < 1.0;
      volatile double twice = big * 2.0;
      (void)less;
      (void)twice;
    });
    EXPECT_EQ(host::kKnownX87Control, inside.x87Control);
    EXPECT_EQ(host::kKnownMxcsr, inside.mxcsr);
    ExpectSame(s.control, after);
  }
}

TEST(FpEnvironment, AKeptEnvironmentPutsTheCallersControlBackAfterAVendorsChange) {
  for (const HostState& s : kHostFpStates) {
    SCOPED_TRACE(s.name);
    const host::FpControl after = UnderHostFpState(s.control, [] {
      // KeptFpEnvironment must restore the caller's x87 control and MXCSR after the body loads a
      // vendor library's state. It must also leave the six x87 exception flag bits clear.
      const host::KeptFpEnvironment kept;
      // What a vendor library's run time loads at start-up.
      host::LoadFpControl({0x1372, 0x0001, 0x1901});
    });
    EXPECT_EQ(hostcli::AsRead(s.control).x87Control, after.x87Control);
    EXPECT_EQ(s.control.mxcsr, after.mxcsr);
    EXPECT_EQ(0, after.x87Status & 0x3F) << "the vendor's flags are dropped";
  }
}

TEST(FpEnvironment, AnAmountsKopecksDoNotFollowTheCallersSettings) {
  struct Row {
    const char* name;
    double amount;
    std::optional<long long> kopecks;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double signalling = std::numeric_limits<double>::signaling_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The same kopecks are expected under every host state. For example, -1.115 gives -111 and 1.115
  // gives 112, the 64-bit double results, and -0.005 gives 0.
  const Row rows[] = {
      {"1.115 rounds half up", 1.115, 112},
      {"0.57", 0.57, 57},
      {"100.50", 100.50, 10050},
      {"sub-kopeck rounds down", 0.004, 0},
      {"sub-kopeck rounds up", 0.005, 1},
      {"-0.005", -0.005, 0},
      {"-1.115", -1.115, -111},
      {"quiet NaN", nan, std::nullopt},
      {"signalling NaN", signalling, std::nullopt},
      {"infinity", inf, std::nullopt},
      {"1e308", 1e308, std::nullopt},
      {"DBL_MAX", DBL_MAX, std::nullopt},
      {"-DBL_MAX", -DBL_MAX, std::nullopt},
  };
  // Every host state is crossed with every row, and the trace names both.
  for (const HostState& s : kHostFpStates) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(s.name) + ", " + r.name);
      std::optional<long long> kopecks;
      const host::FpControl after = UnderHostFpState(
          s.control, [&] { kopecks = host::AmountToKopecks(r.amount, -1000000, 1000000); });
      EXPECT_EQ(r.kopecks, kopecks);
      ExpectSame(s.control, after);
    }
  }
}

}  // namespace
