// A gate.dll without the terminal entry point, for the driver's tests of a
// distribution folder that holds the wrong library.
#include <cstdint>

extern "C" __declspec(dllexport) uint32_t __cdecl call_something_else() { return 0; }
