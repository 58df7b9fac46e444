// Reading and writing HostVariant records, and the text hand-over rule: a
// text of n characters becomes a host block of 2*(n+1) bytes.
#include "host_variant.h"

#include <cstring>

#include "component_base.h"

namespace host {

void ClearVariant(HostVariant* v) { std::memset(v, 0, sizeof(*v)); }

void SetEmpty(HostVariant* v) {
  ClearVariant(v);
  v->vt = VariantEmpty;
}

void SetInt32(HostVariant* v, int32_t value) {
  ClearVariant(v);
  v->int32Value = value;
  v->vt = VariantInt32;
}

void SetBool(HostVariant* v, bool value) {
  ClearVariant(v);
  v->boolValue = value;
  v->vt = VariantBool;
}

std::optional<double> NumberOf(const HostVariant& v) {
  switch (v.vt) {
    case VariantInt16:
    case VariantInt32:
    case VariantError:
    case VariantUInt8: return static_cast<double>(v.int32Value);
    case VariantFloat32: return static_cast<double>(v.float32Value);
    case VariantFloat64: return v.float64Value;
    case VariantInt64: return static_cast<double>(v.int64Value);
    default: return std::nullopt;
  }
}

bool BoolOf(const HostVariant& v) { return v.valueArea[0] != 0; }

void SetFloat64(HostVariant* v, double value) {
  ClearVariant(v);
  v->float64Value = value;
  v->vt = VariantFloat64;
}

HostChar* AllocateHostText(IMemoryManager* memory, std::u16string_view text) {
  if (memory == nullptr) return nullptr;
  // The host's AllocateBlock may call this component again and change or
  // free whatever the view shows (a member's text), so the text is copied
  // first and nothing but the copy is read once the host's code has run.
  std::u16string owned;
  try {
    owned.assign(text);
  } catch (...) {
    return nullptr;  // no memory for the copy: no block, as a refused one
  }
  void* block = nullptr;
  const uint32_t bytes = static_cast<uint32_t>((owned.size() + 1) * sizeof(HostChar));
  if (!memory->AllocateBlock(&block, bytes) || block == nullptr) return nullptr;
  auto* out = static_cast<HostChar*>(block);
  if (!owned.empty()) std::memcpy(out, owned.data(), owned.size() * sizeof(HostChar));
  out[owned.size()] = 0;
  return out;
}

bool SetHostText(IMemoryManager* memory, HostVariant* v, std::u16string_view text) {
  HostChar* block = AllocateHostText(memory, text);
  if (block == nullptr) return false;
  ClearVariant(v);
  v->wideText.text = block;
  v->wideText.length = static_cast<uint32_t>(text.size());
  v->vt = VariantWideText;
  return true;
}

size_t TextLength(const HostChar* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  return n;
}

std::u16string WideTextOf(const HostVariant& v) {
  if (v.vt != VariantWideText || v.wideText.text == nullptr) return {};
  return std::u16string(v.wideText.text, v.wideText.length);
}

std::u16string WideTextUpToZero(const HostVariant& v) {
  if (v.vt != VariantWideText || v.wideText.text == nullptr) return {};
  size_t n = 0;
  while (n < v.wideText.length && v.wideText.text[n] != 0) ++n;
  return std::u16string(v.wideText.text, n);
}

std::u16string TextOf(const HostChar* text) {
  if (text == nullptr) return {};
  return std::u16string(text, TextLength(text));
}

}  // namespace host
