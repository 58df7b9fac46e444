// Values of the emulator's settings and parameters: an owning wrapper around
// an OLE VARIANT and the conversions the driver applies to what the host
// passes (texts, integers, currency, Booleans), with the platform's rules:
// an empty value reads as 0, false or the empty text; a value that does not
// convert raises ConversionError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "driver_error.h"
#include "ole.h"

namespace emulator {

// Owns one VARIANT; copies deep (VariantCopy), clears on destruction.
class OleValue {
 public:
  OleValue() { VariantInit(&v_); }
  OleValue(const VARIANT& source);  // NOLINT: a copy of any variant
  OleValue(const OleValue& other);
  OleValue(OleValue&& other) noexcept;
  OleValue& operator=(const OleValue& other);
  OleValue& operator=(OleValue&& other) noexcept;
  ~OleValue() { VariantClear(&v_); }

  static OleValue Text(const std::u16string& text);
  static OleValue Int(int32_t value);
  static OleValue Bool(bool value);
  static OleValue Double(double value);

  const VARIANT& get() const { return v_; }
  VARIANT* put() { return &v_; }  // for calls that fill a cleared variant
  VARTYPE type() const { return v_.vt; }
  bool empty() const { return v_.vt == VT_EMPTY; }

 private:
  VARIANT v_;
};

// An OLE text of the text (the caller frees it) and the text of an OLE text
// (null reads as the empty text): the one place the two meet.
BSTR MakeBstr(const std::u16string& text);
std::u16string BstrText(BSTR text);

// The variant type of a DECIMAL (96-bit integer, sign and power-of-ten
// scale). A DECIMAL fills the first 16 bytes of a variant, the type code
// overlaying its reserved first member.
constexpr VARTYPE kVarDecimal = 14;

// Platform-style conversions of a variant. A by-reference value converts as
// the same value by value; a type that does not convert (arrays, interfaces)
// raises ConversionError either way.
std::u16string VariantToText(const VARIANT& v);   // empty/null: ""
int32_t VariantToInt(const VARIANT& v);           // raises ConversionError
double VariantToDouble(const VARIANT& v);         // raises ConversionError
int64_t VariantToCurrency(const VARIANT& v);      // ten-thousandths; raises
bool VariantToBool(const VARIANT& v);             // raises ConversionError

// A currency value written back in the type of the value the host passed
// (by value, whatever its by-reference level): the host's value itself when
// it already is that amount, else the amount in that type (a float, a
// DECIMAL with four decimals, a text in the exact form); an 8-byte float for
// a type that cannot hold it.
OleValue CurrencyInTypeOf(const VARIANT& passed, int64_t currency);

// Amounts are written by FormatAmount (slip_lines.h).
// Parses a decimal number written with the given separator; false if it is not one.
bool ParseNumber(const std::u16string& text, char16_t decimalSeparator, double* value);
bool ParseInteger(const std::u16string& text, int64_t* value);

// Case folding for name lookups: Latin and Cyrillic letters.
char16_t FoldCase(char16_t c);
bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b);
std::u16string UpperCase(const std::u16string& text);

}  // namespace emulator
