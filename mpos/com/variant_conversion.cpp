// Variant <-> record conversions of the COM wrapper.
#include "variant_conversion.h"

namespace mposcom {

void HostVariantToVariant(const HostVariant& record, VARIANT* target) {
  // VariantInit makes every unconverted code end as VT_EMPTY; target is overwritten without being
  // cleared, so it must not still own a value such as a BSTR.
  VariantInit(target);
  switch (record.vt) {
    case VariantInt32:
      target->vt = VT_I4;
      target->lVal = record.int32Value;
      break;
    case VariantFloat64:
      target->vt = VT_R8;
      target->dblVal = record.float64Value;
      break;
    case VariantBool:
      target->vt = VT_BOOL;
      // A true record becomes 1, not VARIANT_TRUE.
      target->boolVal = host::BoolOf(record) ? 1 : 0;
      break;
    case VariantWideText: {
      const HostChar* text = record.wideText.text;
      // A null text pointer forces length 0 whatever the record says, so SysAllocStringLen makes
      // an empty string instead of reading through null.
      const unsigned int length = text ? record.wideText.length : 0;
      // Copies exactly length characters, inner zeros included, and adds its own terminator.
      BSTR copy = SysAllocStringLen(text, length);
      if (copy == nullptr) break;  // no memory: the value stays empty
      target->vt = VT_BSTR;
      target->bstrVal = copy;
      break;
    }
    default:
      break;
  }
}

void VariantToHostVariant(const VARIANT& value, HostVariant* record, std::u16string* storage) {
  // Cleared first, so an unsupported type leaves an all-empty record.
  host::ClearVariant(record);
  switch (value.vt) {
    case VT_I2:
      // VT_I2, VT_ERROR and VT_UI1 are all widened into the one 32-bit integer record; VT_UI1 200
      // stays 200 because bVal is unsigned.
      host::SetInt32(record, value.iVal);
      break;
    case VT_I4:
      host::SetInt32(record, value.lVal);
      break;
    case VT_ERROR:
      host::SetInt32(record, value.scode);
      break;
    case VT_UI1:
      host::SetInt32(record, value.bVal);
      break;
    case VT_R4:
      host::SetFloat64(record, value.fltVal);
      break;
    case VT_R8:
      host::SetFloat64(record, value.dblVal);
      break;
    case VT_BOOL:
      // Only the low byte counts, so 0x0100 gives false.
      host::SetBool(record, (value.boolVal & 0xFF) != 0);
      break;
    case VT_BSTR:
      // The record points into storage, which must outlive it; reusing the same storage for
      // another text replaces what an earlier record points at.
      storage->assign(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal));
      record->vt = VariantWideText;
      // The storage keeps a zero after the characters, so a reader that
      // looks for the terminator stops there too.
      record->wideText.text = storage->data();
      // The length comes from storage, so inner zeros count.
      record->wideText.length = static_cast<uint32_t>(storage->size());
      break;
    default:
      break;
  }
}

}  // namespace mposcom
