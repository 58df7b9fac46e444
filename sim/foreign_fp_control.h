// A vendor library built with another run time loads that run time's
// floating-point control at start-up, in its calls and at unload: an x87
// control word and an MXCSR that may unmask exceptions (x87 0x1372 with
// MXCSR 0x1900 unmasks invalid operation, division by zero and overflow).
// Both stand-ins offer it as a scenario setting. The stand-in's own code
// does no floating-point arithmetic after the load, so nothing traps inside
// it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

struct ForeignFpControl {
  bool set = false;
  uint16_t x87 = 0;
  uint32_t mxcsr = 0;
};

// "<x87> <mxcsr>" in hexadecimal, e.g. "1372 1900"; not set when either is
// missing.
inline ForeignFpControl ParseForeignFpControl(const std::string& text) {
  ForeignFpControl control;
  const char* at = text.c_str();
  char* end = nullptr;
  const unsigned long x87 = std::strtoul(at, &end, 16);
  if (end == at) return control;
  at = end;
  const unsigned long mxcsr = std::strtoul(at, &end, 16);
  if (end == at) return control;
  control.set = true;
  control.x87 = static_cast<uint16_t>(x87);
  control.mxcsr = static_cast<uint32_t>(mxcsr);
  return control;
}

// Loads the control words (the exception flags are cleared first, so an
// unmasked one does not trap at once).
inline void LoadForeignFpControl(const ForeignFpControl& control) {
  if (!control.set) return;
  const uint16_t x87 = control.x87;
  const uint32_t mxcsr = control.mxcsr & ~uint32_t{0x3F};
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}
