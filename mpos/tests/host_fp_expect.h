// The assertion every floating-point state test of the driver makes: the
// state the host finds after a call is the one it had, as the processor
// reads it back (hostcli::AsRead).
#pragma once

#include <gtest/gtest.h>

#include "host_fp_state.h"

namespace mpos_test {

inline void ExpectHostStateBack(const host::FpControl& state, const host::FpControl& after) {
  const host::FpControl expected = hostcli::AsRead(state);
  EXPECT_EQ(expected.x87Control, after.x87Control) << std::hex << "x87 control word";
  EXPECT_EQ(expected.x87Status, after.x87Status) << std::hex << "x87 exception flags";
  EXPECT_EQ(expected.mxcsr, after.mxcsr) << std::hex << "MXCSR";
}

}  // namespace mpos_test
