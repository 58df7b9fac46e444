// The COM add-in identifiers, read back as the texts the host registers.
#include "com_addin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Formats a GUID as braced upper-case text through StringFromGUID2. The 39 characters it writes
// fit in 64. The zero-filled buffer keeps the text terminated, so a failed call gives an empty
// string that fails the comparison.
std::u16string Text(const GUID& g) {
  OLECHAR buffer[64] = {};
  StringFromGUID2(g, buffer, 64);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// Each row holds a name for the failure trace, the identifier constant and the text the host
// registers.
TEST(ComContract, InterfaceIdentifiers) {
  struct Row {
    const char* name;
    GUID id;
    std::u16string text;
  } rows[] = {
      {"IInitDone", IID_IInitDone, u"{AB634001-F13D-11D0-A459-004095E1DAEA}"},
      {"ILanguageExtender", IID_ILanguageExtender, u"{AB634003-F13D-11D0-A459-004095E1DAEA}"},
      {"IAsyncEvent", IID_IAsyncEvent, u"{AB634004-F13D-11D0-A459-004095E1DAEA}"},
      {"ILocale", IID_ILocale, u"{E88A191E-8F52-4261-9FAE-FF7AA84F5D7E}"},
      {"IExtWndsSupport", IID_IExtWndsSupport, u"{EFE19EA0-09E4-11D2-A601-008048DA00DE}"},
      {"IPropertyLink", IID_IPropertyLink, u"{B59789E1-2E8B-11D1-A4E7-004095E1DAEA}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Text(row.id), row.text);
  }
}

}  // namespace
