// Floating-point settings a host may call a component with, as run times
// other than ours leave them, and a way to make one call under them: the
// stand-in host's side of fp_environment.h. Tests of every driver run their
// calls under each of these and check the state the call gave back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fp_environment.h"
#include "host_variant.h"

namespace hostcli {

struct HostFpState {
  const char* name;
  host::FpControl control;
};

// Exceptions unmasked: x87 0x1332 with MXCSR 0x1900 (invalid, zero-divide
// and overflow trap; a common run time's default). Rounding down and toward
// zero on both units. 24-bit x87 precision. A pending, masked inexact flag
// on both units, which must come back as it was.
inline constexpr HostFpState kHostFpStates[] = {
    {"default", {host::kKnownX87Control, 0, host::kKnownMxcsr}},
    {"exceptions unmasked", {0x1332, 0, 0x1900}},
    {"round down", {0x077F, 0, 0x3F80}},
    {"round toward zero", {0x0F7F, 0, 0x7F80}},
    {"24-bit x87 precision", {0x007F, 0, 0x1F80}},
    {"inexact flags pending", {0x027F, 0x0020, 0x1FA0}},
};

// Bit 6 of the x87 control word is reserved and reads as 1 (0x1332 reads
// back as 0x1372): the state as ReadFpControl gives it back.
inline host::FpControl AsRead(host::FpControl control) {
  control.x87Control |= 0x0040;
  return control;
}

inline bool operator==(const host::FpControl& a, const host::FpControl& b) {
  return a.x87Control == b.x87Control && a.x87Status == b.x87Status && a.mxcsr == b.mxcsr;
}

// The state as one line, for an assertion that compares two of them:
// "x87 1372 status 0000 MXCSR 1900".
inline std::string Describe(const host::FpControl& control) {
  char text[48];
  std::snprintf(text, sizeof text, "x87 %04X status %04X MXCSR %04X",
                static_cast<unsigned>(control.x87Control), static_cast<unsigned>(control.x87Status),
                static_cast<unsigned>(control.mxcsr));
  return text;
}

// An amount record holding exactly these bits: a 64-bit float for a
// uint64_t, a 32-bit one for a uint32_t. A NaN keeps its bits up to the
// component (a conversion on the way would quiet a signalling one).
template <typename Bits>
HostVariant FloatRecordOfBits(Bits bits) {
  static_assert(sizeof(Bits) == 8 || sizeof(Bits) == 4, "a 64-bit or a 32-bit float");
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = sizeof(Bits) == 8 ? VariantFloat64 : VariantFloat32;
  void* value = sizeof(Bits) == 8 ? static_cast<void*>(&v.float64Value) : static_cast<void*>(&v.float32Value);
  std::memcpy(value, &bits, sizeof bits);
  return v;
}

// Runs f under `state`, puts the caller's own state back before anything
// else runs (an assertion, a print), and answers the state f left behind.
// Under qemu-user (the 32-bit route where the kernel runs no 32-bit code)
// floating-point exceptions never trap, whatever is unmasked: only the
// x86_64 twins and Linux show a trap as a crash.
template <typename F>
host::FpControl UnderHostFpState(const host::FpControl& state, F&& f) {
  const host::FpControl own = host::ReadFpControl();
  host::LoadFpControl(state);
  f();
  const host::FpControl after = host::ReadFpControl();
  host::LoadFpControl(own);
  return after;
}

}  // namespace hostcli
