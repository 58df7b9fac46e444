// The equipment error table of the host's peripheral standard: every code the
// emulator reports and its Russian text; GetLastError answers from it. The
// texts are string resources of the library, looked up at each call.
#pragma once

#include <cstdint>
#include <string>

#include "resource_texts.h"

namespace emulator {

// The table text of a code; false when the table has no such code.
bool FindEquipmentError(int32_t code, std::u16string* text);

// The table text of a code that the table holds (0, 1001, 1003, ...).
std::u16string EquipmentErrorText(int32_t code);

// description when not empty; else the table text; for a code outside the
// table defaultDescription when not empty, else the text of 1001.
std::u16string GetEquipmentErrorDescription(int32_t code, const std::u16string& description,
                                            const std::u16string& defaultDescription);

}  // namespace emulator
