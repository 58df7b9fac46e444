// The map from error codes to text ids, and the look-up of the texts:
// Windows asks the string table of the module that holds this code; the
// native build reads the same list compiled in.
#include "resource_texts.h"

#include "platform.h"

namespace emulator {
namespace {

#define EMULATOR_ERROR_TEXT(id, code, text) {code, id},
#define EMULATOR_NAME_TEXT(id, text)
const EquipmentErrorRow kErrorRows[] = {
#include "resource_texts.inc"
};
#undef EMULATOR_ERROR_TEXT
#undef EMULATOR_NAME_TEXT

#if !defined(_WIN32)
struct CompiledText {
  unsigned id;
  const char* utf8;
};
#define EMULATOR_ERROR_TEXT(id, code, text) {id, text},
#define EMULATOR_NAME_TEXT(id, text) {id, text},
const CompiledText kTexts[] = {
#include "resource_texts.inc"
};
#undef EMULATOR_ERROR_TEXT
#undef EMULATOR_NAME_TEXT
#endif

}  // namespace

std::u16string LoadResourceText(unsigned id) {
#if defined(_WIN32)
  return platform::LoadModuleString(id);
#else
  for (const CompiledText& text : kTexts)
    if (text.id == id) return host::FromUtf8(text.utf8);
  return std::u16string();
#endif
}

std::u16string OperationName(OperationNameId id) { return LoadResourceText(id); }

const EquipmentErrorRow* EquipmentErrorRows(std::size_t* count) {
  *count = sizeof kErrorRows / sizeof kErrorRows[0];
  return kErrorRows;
}

}  // namespace emulator
