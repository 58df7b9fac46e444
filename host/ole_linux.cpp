// The Linux OLE layer: OLE strings, variants, one-dimensional variant arrays
// and GUID texts, with the same rules as the platform's own runtime.
#include "ole_linux.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Allocates the four-byte byte count and length+1 units in one block, and returns a pointer just
// past the count, so the result reads as a plain zero-terminated text. For length 3 that is 4+8 =
// 12 bytes, with 6 stored as the count. A null text leaves the characters zero.
BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length) {
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t bytes = length * sizeof(OLECHAR);
  std::memcpy(block, &bytes, sizeof bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text != nullptr) std::memcpy(chars, text, bytes);
  else std::memset(chars, 0, bytes);
  chars[length] = 0;
  return chars;
}

// A null text gives a null string, not an empty one; the length is the number of units before the
// first zero.
BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  unsigned int n = 0;
  while (text[n] != 0) ++n;
  return SysAllocStringLen(text, n);
}

// The pointer handed out sits four bytes into the allocated block, so the block's start is found
// by stepping back; only strings made by SysAllocStringLen can be passed here.
void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

// Reads the stored byte count and halves it, so a count of 6 gives 3 characters; an embedded zero
// does not shorten the answer.
unsigned int SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// Frees the text or releases the interface that the variant owns, then resets it to empty; any
// other type code, flags included, is only reset.
HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Without this check, clearing the destination would free the source's own text or reference
  // before it was copied.
  if (destination == source) return S_OK;
  VariantClear(destination);
  *destination = *source;
  switch (source->vt) {
    case VT_BSTR:
      destination->bstrVal = source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal)) : nullptr;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (destination->punkVal) destination->punkVal->AddRef();
      break;
    default: break;
  }
  return S_OK;
}

// Zeroed storage makes every element VT_EMPTY, and a count of zero still allocates one element so
// that the data pointer is not null.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  if (vt != VT_VARIANT) return nullptr;
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->cbElements = sizeof(VARIANT);
  array->rgsabound[0].cElements = count;
  array->rgsabound[0].lLbound = lowerBound;
  array->pvData = std::calloc(count ? count : 1, sizeof(VARIANT));
  if (array->pvData == nullptr) {
    std::free(array);
    return nullptr;
  }
  return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  auto* items = static_cast<VARIANT*>(array->pvData);
  // Each element is cleared first, so the texts and references it owns are given up together with
  // the array.
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) VariantClear(&items[i]);
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

namespace {

VARIANT* Element(SAFEARRAY* array, const LONG* indices) {
  if (array == nullptr || indices == nullptr || array->cDims != 1) return nullptr;
  // The index is taken relative to the lower bound: with lower bound 1 and count 3, index 3 is
  // offset 2, while index 0 or 4 is rejected.
  const LONG offset = indices[0] - array->rgsabound[0].lLbound;
  if (offset < 0 || static_cast<ULONG>(offset) >= array->rgsabound[0].cElements) return nullptr;
  return static_cast<VARIANT*>(array->pvData) + offset;
}

}  // namespace

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
  if (value == nullptr) return E_INVALIDARG;
  VARIANT* item = Element(array, indices);
  if (item == nullptr) return DISP_E_BADINDEX;
  auto* out = static_cast<VARIANT*>(value);
  VariantInit(out);  // the caller's variant is taken as empty, as the platform does
  // The caller receives its own copy and must clear it.
  return VariantCopy(out, item);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
  VARIANT* item = Element(array, indices);
  if (item == nullptr) return DISP_E_BADINDEX;
  // VariantCopy clears the slot's previous value before copying the new one in; a null value
  // returns E_INVALIDARG.
  return VariantCopy(item, static_cast<const VARIANT*>(value));
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned int dimension, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dimension != 1 || array->cDims != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned int dimension, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dimension != 1 || array->cDims != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// A zero-byte request still gets a one-byte block, so a successful call returns a non-null
// pointer.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace {

int HexDigit(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads exactly `digits` hex digits, in either case, advancing p past each one; at a non-hex
// character it stops there and leaves *out unchanged.
bool ReadHex(LPCOLESTR& p, int digits, uint64_t* out) {
  uint64_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(*p);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint64_t>(d);
    ++p;
  }
  *out = value;
  return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr || *text != u'{') return E_INVALIDARG;
  LPCOLESTR p = text + 1;
  uint64_t v;
  CLSID g{};
  // The text must be exactly a brace, then 8, 4, 4, 4 and 12 hex digits separated by dashes, then
  // a brace and the terminating zero. The loop below expects the fourth dash before byte 2 of
  // Data4. *clsid is written only when the whole text matches.
  if (!ReadHex(p, 8, &v) || *p++ != u'-') return E_INVALIDARG;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(p, 4, &v) || *p++ != u'-') return E_INVALIDARG;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(p, 4, &v) || *p++ != u'-') return E_INVALIDARG;
  g.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && *p++ != u'-') return E_INVALIDARG;
    if (!ReadHex(p, 2, &v)) return E_INVALIDARG;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (*p++ != u'}' || *p != 0) return E_INVALIDARG;
  *clsid = g;
  return S_OK;
}

int StringFromGUID2(const GUID& g, OLECHAR* buffer, int size) {
  // Needs 39 units, 38 characters and the zero; a smaller buffer gets nothing and 0 is returned.
  // The count returned includes the zero.
  if (buffer == nullptr || size < 39) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  int n = 0;
  // Writes the most significant digit first, in upper case.
  auto put = [&](uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) buffer[n++] = static_cast<OLECHAR>(kHex[(value >> (4 * i)) & 0xF]);
  };
  buffer[n++] = u'{';
  put(g.Data1, 8);
  buffer[n++] = u'-';
  put(g.Data2, 4);
  buffer[n++] = u'-';
  put(g.Data3, 4);
  buffer[n++] = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  buffer[n++] = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  buffer[n++] = u'}';
  buffer[n++] = 0;
  return n;
}
