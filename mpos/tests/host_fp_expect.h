// The assertion every floating-point state test of the driver makes: the
// state the host finds after a call is the one it had, as the processor
// reads it back (hostcli::AsRead), shown in hexadecimal when it is not.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host_fp_state.h"

namespace mpos_test {

inline std::string FpHex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

inline void ExpectHostStateBack(const host::FpControl& state, const host::FpControl& after) {
  const host::FpControl expected = hostcli::AsRead(state);
  EXPECT_EQ(FpHex(expected.x87Control), FpHex(after.x87Control)) << "x87 control word";
  EXPECT_EQ(FpHex(expected.x87Status), FpHex(after.x87Status)) << "x87 exception flags";
  EXPECT_EQ(FpHex(expected.mxcsr), FpHex(after.mxcsr)) << "MXCSR";
}

}  // namespace mpos_test
