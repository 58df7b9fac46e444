// TfmPropPage: the property page the host's property sheet shows for the
// add-in: product, description, version, the maker's contacts and a
// settings button shown only when the edited object offers a settings dialog.
#pragma once

#include "ole.h"

namespace emulator {

// The maker's details shown on the page.
extern const char16_t kFirmName[];
extern const char16_t kMakerPhone[];
extern const char16_t kSupportMail[];

// A new page object (reference count 1).
IUnknown* CreatePropertyPage();

}  // namespace emulator
