// Test helpers: a parameter array of variants as the host passes it, and
// readable views of variants.
#pragma once

#include <string>
#include <vector>

#include "ole.h"
#include "ole_value.h"
#include "utf.h"

namespace emulator::testing {

// A one-dimensional safe array of VARIANT (lower bound 0) owned by the test.
class ParamArray {
 public:
  explicit ParamArray(const std::vector<OleValue>& values) {
    array_ = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
      SafeArrayPutElement(array_, &i, const_cast<VARIANT*>(&values[i].get()));
  }
  ~ParamArray() { SafeArrayDestroy(array_); }
  ParamArray(const ParamArray&) = delete;
  ParamArray& operator=(const ParamArray&) = delete;

  SAFEARRAY* get() { return array_; }
  SAFEARRAY** address() { return &array_; }
  OleValue at(LONG i) {
    OleValue v;
    SafeArrayGetElement(array_, &i, v.put());
    return v;
  }

 private:
  SAFEARRAY* array_ = nullptr;
};

// A variant of the given type whose value set fills.
template <typename Set>
OleValue Typed(VARTYPE type, Set set) {
  OleValue v;
  set(v.put());
  v.put()->vt = type;
  return v;
}

inline std::string Utf8(const std::u16string& text) { return host::ToUtf8(text); }
inline std::string TextOf(const OleValue& v) { return host::ToUtf8(VariantToText(v.get())); }

// Seven empty card-operation parameters with the given device, card and amount.
inline std::vector<OleValue> CardArgs(const std::u16string& card, double amount,
                                      const std::u16string& recNum = u"", const std::u16string& rrn = u"",
                                      const std::u16string& auth = u"") {
  return {OleValue::Text(u"0"), OleValue::Text(card), OleValue::Double(amount), OleValue::Text(recNum),
          OleValue::Text(rrn),  OleValue::Text(auth), OleValue::Text(u"")};
}

}  // namespace emulator::testing
