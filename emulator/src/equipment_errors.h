// The equipment error table of the host's peripheral standard: every code the
// emulator reports and its Russian text; GetLastError answers from it.
#pragma once

#include <cstdint>
#include <string>

namespace emulator {

struct EquipmentError {
  int32_t code;
  const char16_t* text;
};

// The whole table, in code order.
const EquipmentError* EquipmentErrors(size_t* count);

// The table text of a code, or null when the table has no such code.
const char16_t* FindEquipmentError(int32_t code);

// description when not empty; else the table text; for a code outside the
// table defaultDescription when not empty, else the text of 1001.
std::u16string GetEquipmentErrorDescription(int32_t code, const std::u16string& description,
                                            const std::u16string& defaultDescription);

}  // namespace emulator
