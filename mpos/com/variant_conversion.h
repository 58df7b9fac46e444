// Values between the host's COM variants and the driver's 48-byte records.
#pragma once

#include <string>

#include "host_variant.h"
#include "ole.h"

namespace mposcom {

// Record to variant. The target is made empty first (whatever it held is
// not freed); codes 3, 5, 11 and 22 give VT_I4, VT_R8, VT_BOOL (1 for true,
// not -1) and a new VT_BSTR of exactly the record's length; any other code
// leaves it empty.
void HostVariantToVariant(const HostVariant& record, VARIANT* target);

// Variant to record. The record starts as 48 zero bytes. VT_I2, VT_I4,
// VT_ERROR and VT_UI1 give code 3; VT_R4 and VT_R8 code 5; VT_BOOL code 11
// (true when the low byte is not 0); VT_BSTR code 22 with its characters
// copied into *storage, which the record then points into and which must
// outlive it; any other type leaves the record empty.
void VariantToHostVariant(const VARIANT& value, HostVariant* record, std::u16string* storage);

}  // namespace mposcom
