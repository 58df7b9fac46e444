// Equipment error texts: the code's row of the table, then its string
// resource.
#include "equipment_errors.h"

namespace emulator {

// Scans the table from EquipmentErrorRows in order and stops at the first row with the code. Its
// text id is loaded as a resource on each call. When no row matches, text is left as it was.
bool FindEquipmentError(int32_t code, std::u16string* text) {
  std::size_t count = 0;
  const EquipmentErrorRow* rows = EquipmentErrorRows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].code != code) continue;
    const std::u16string found = LoadResourceText(rows[i].textId);
    text->assign(found.begin(), found.end());
    return true;
  }
  return false;
}

// A code missing from the table gives an empty text, because the lookup's result is not checked.
std::u16string EquipmentErrorText(int32_t code) {
  std::u16string text;
  FindEquipmentError(code, &text);
  return text;
}

std::u16string GetEquipmentErrorDescription(int32_t code, const std::u16string& description,
                                            const std::u16string& defaultDescription) {
  // Order of choice: the caller's own text, then the table, then the caller's default, then the
  // table text of 1001.
  if (!description.empty()) return description;
  std::u16string text;
  if (FindEquipmentError(code, &text)) return text;
  if (!defaultDescription.empty()) return defaultDescription;
  return EquipmentErrorText(1001);
}

}  // namespace emulator
