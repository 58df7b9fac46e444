// What the COM server offers the rest of the library.
#pragma once

#include <windows.h>

namespace emulator {

// This library's module handle (set when the library loads).
HMODULE ServerModule();

// Registers the driver classes of this library under their names
// (run once when the library loads).
void RegisterEmulatorClasses();

}  // namespace emulator
