// The floating-point environment at the host boundary: the x87 control word
// with its exception flags, and MXCSR. A host may call a driver with any of
// them set (exceptions unmasked, rounding down or toward zero, 24-bit x87
// precision), and a vendor library may load its own at start-up or in any
// call. A driver's own arithmetic (an amount's kopecks, a number written on a
// slip) must give one answer and never trap, whatever the caller set, and
// the caller must get back exactly what it had.
//
// - KnownFpEnvironment: one at the top of every host-facing entry point and
//   interface method. It loads the known environment (every exception
//   masked, round to nearest, x87 extended precision) and, on every way out,
//   puts back the caller's control word, x87 exception flags and MXCSR.
// - KeptFpEnvironment: around a call into a vendor library (its load and
//   unload included). Whatever the library loaded, its caller's control word
//   and MXCSR are put back when the call ends; exception flags the library
//   left are dropped.
#pragma once

#include <cstdint>

namespace host {

// What this file saves and puts back. x87Status holds only the exception
// flags (bits 0-5), the stack fault and error summary (6, 7) and the busy
// bit (15): the register stack's top and the condition codes are never
// saved or loaded.
struct FpControl {
  uint16_t x87Control = 0;
  uint16_t x87Status = 0;
  uint32_t mxcsr = 0;
};

// Every exception masked, round to nearest, extended x87 precision: what
// fninit and a fresh thread's MXCSR give.
constexpr uint16_t kKnownX87Control = 0x037F;
constexpr uint32_t kKnownMxcsr = 0x1F80;

// The calling thread's environment now.
FpControl ReadFpControl();

// Loads control exactly: the control word, the x87 exception flags and
// MXCSR with its flags. A flag loaded with its exception unmasked traps at
// the next floating-point instruction, as it would have for the caller.
void LoadFpControl(const FpControl& control);

class KnownFpEnvironment {
 public:
  KnownFpEnvironment();
  ~KnownFpEnvironment();
  KnownFpEnvironment(const KnownFpEnvironment&) = delete;
  KnownFpEnvironment& operator=(const KnownFpEnvironment&) = delete;

 private:
  FpControl caller_;
};

class KeptFpEnvironment {
 public:
  KeptFpEnvironment();
  ~KeptFpEnvironment();
  KeptFpEnvironment(const KeptFpEnvironment&) = delete;
  KeptFpEnvironment& operator=(const KeptFpEnvironment&) = delete;

 private:
  FpControl caller_;
};

}  // namespace host
