// Variant conversions with the platform's rules (see ole_value.h).
#include "ole_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "slip_lines.h"
#include "utf.h"

namespace emulator {

#if defined(_WIN32)
// The DECIMAL layout copied byte by byte below must match the platform's 16-byte DECIMAL and its
// type code.
static_assert(kVarDecimal == VT_DECIMAL && sizeof(DECIMAL) == 16, "DECIMAL as the platform declares it");
#endif

// VariantInit comes first so that VariantCopy gets an empty destination; VariantCopy also
// duplicates owned payloads such as a BSTR.
OleValue::OleValue(const VARIANT& source) {
  VariantInit(&v_);
  VariantCopy(&v_, const_cast<VARIANT*>(&source));
}
OleValue::OleValue(const OleValue& other) : OleValue(other.v_) {}
// The source is reinitialised after its bits are taken, so only one of the two objects ever clears
// the payload.
OleValue::OleValue(OleValue&& other) noexcept {
  v_ = other.v_;
  VariantInit(&other.v_);
}
// The self-check matters: clearing v_ first would destroy the payload that is about to be copied.
OleValue& OleValue::operator=(const OleValue& other) {
  if (this != &other) {
    VariantClear(&v_);
    VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
  }
  return *this;
}
OleValue& OleValue::operator=(OleValue&& other) noexcept {
  if (this != &other) {
    VariantClear(&v_);
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  return *this;
}

// OLE characters are 16-bit units on every target, the emulator's texts too.
BSTR MakeBstr(const std::u16string& text) {
  // The length is passed explicitly, so embedded zero units survive and no terminator is needed in
  // text.
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<unsigned int>(text.size()));
}

// A null BSTR is the empty string by OLE convention. The length comes from SysStringLen, not from
// a terminator.
std::u16string BstrText(BSTR b) {
  if (b == nullptr) return u"";
  return std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b));
}

OleValue OleValue::Text(const std::u16string& text) {
  OleValue r;
  r.v_.vt = VT_BSTR;
  r.v_.bstrVal = MakeBstr(text);
  return r;
}
OleValue OleValue::Int(int32_t value) {
  OleValue r;
  r.v_.vt = VT_I4;
  r.v_.lVal = value;
  return r;
}
OleValue OleValue::Bool(bool value) {
  OleValue r;
  r.v_.vt = VT_BOOL;
  r.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}
OleValue OleValue::Double(double value) {
  OleValue r;
  r.v_.vt = VT_R8;
  r.v_.dblVal = value;
  return r;
}

namespace {

// Bytes of a DECIMAL: type code (reserved), scale, sign, then the 96-bit
// integer as its high 32 bits and its low 64 bits.
constexpr size_t kDecimalSize = 16;
// The largest scale a DECIMAL can carry; ReadDecimal rejects anything above it.
constexpr unsigned kMaxDecimalScale = 28;

// A variant with its by-reference level followed (one level, as hosts pass).
// A type whose value cannot be read keeps its type without a value, so that
// it fails to convert exactly as it does by value.
VARIANT Deref(const VARIANT& v) {
  // A value that is not by reference, or has a null pointer, is returned as it is. The result
  // borrows any BSTR it points to, without copying it, so callers read it and never clear it.
  if (!(v.vt & VT_BYREF) || v.byref == nullptr) return v;
  const VARTYPE base = v.vt & ~VT_BYREF;
  // Only one level is followed, so a VT_VARIANT reference yields the inner variant exactly as
  // stored.
  if (base == VT_VARIANT) return *static_cast<VARIANT*>(v.byref);
  VARIANT out;
  VariantInit(&out);
  switch (base) {
    case VT_I1: case VT_UI1: out.bVal = *static_cast<BYTE*>(v.byref); break;
    case VT_I2: case VT_UI2: out.iVal = *static_cast<SHORT*>(v.byref); break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR:
      out.lVal = *static_cast<LONG*>(v.byref); break;
    case VT_R4: out.fltVal = *static_cast<float*>(v.byref); break;
    case VT_R8: case VT_DATE: out.dblVal = *static_cast<double*>(v.byref); break;
    case VT_CY: case VT_I8: case VT_UI8: out.llVal = *static_cast<int64_t*>(v.byref); break;
    case VT_BOOL: out.boolVal = *static_cast<VARIANT_BOOL*>(v.byref); break;
    case VT_BSTR: out.bstrVal = *static_cast<BSTR*>(v.byref); break;
    // A DECIMAL fills all 16 bytes of the VARIANT, including vt, which is why vt is written only
    // after the switch.
    case kVarDecimal: std::memcpy(&out, v.byref, kDecimalSize); break;
    default: break;
  }
  // An unknown base type is returned with its type but no value, so it fails to convert just as
  // the by-value variant would.
  out.vt = base;
  return out;
}

// The parts of a DECIMAL variant; false when its scale is beyond 28 (no
// valid DECIMAL).
struct DecimalParts {
  unsigned scale = 0;
  bool negative = false;
  uint32_t words[3] = {0, 0, 0};  // the 96-bit integer, lowest word first
};
// Byte layout: 2 holds the scale, bit 7 of byte 3 the sign, bytes 4 to 7 the high 32 bits and
// bytes 8 to 15 the low 64 bits. For example, integer 12345 with scale 2 and the sign bit set is
// -123.45.
bool ReadDecimal(const VARIANT& v, DecimalParts* d) {
  unsigned char bytes[kDecimalSize];
  std::memcpy(bytes, &v, kDecimalSize);
  d->scale = bytes[2];
  d->negative = (bytes[3] & 0x80) != 0;
  uint64_t low = 0;
  std::memcpy(&d->words[2], bytes + 4, 4);
  std::memcpy(&low, bytes + 8, 8);
  d->words[0] = static_cast<uint32_t>(low);
  d->words[1] = static_cast<uint32_t>(low >> 32);
  return d->scale <= kMaxDecimalScale;
}

bool DecimalToDouble(const VARIANT& v, double* out) {
  DecimalParts d;
  if (!ReadDecimal(v, &d)) return false;
  // The 96-bit integer is rebuilt as high·2^64 + mid·2^32 + low in double, so magnitudes beyond
  // 2^53 are rounded before the scale is applied.
  const double magnitude = (static_cast<double>(d.words[2]) * 4294967296.0 + d.words[1]) * 4294967296.0 +
                           d.words[0];
  const double value = magnitude / std::pow(10.0, static_cast<double>(d.scale));
  *out = d.negative ? -value : value;
  return true;
}

// A DECIMAL in ten-thousandths exactly, half to even; false when it does not
// fit the 64-bit currency range.
bool DecimalToCurrency(const VARIANT& v, int64_t* out) {
  DecimalParts d;
  if (!ReadDecimal(v, &d)) return false;
  uint32_t* w = d.words;
  unsigned scale = d.scale;
  // Below four decimals the 96-bit integer is multiplied by ten once per missing digit, carrying
  // word to word. For example, 1.5 (15, scale 1) becomes 15000. A carry out of the top word means
  // the value exceeds 96 bits.
  for (; scale < 4; ++scale) {  // times 10 up to four decimals
    uint64_t carry = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t product = static_cast<uint64_t>(w[i]) * 10 + carry;
      w[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) return false;
  }
  unsigned lastDigit = 0;  // the highest digit dropped
  bool belowLast = false;  // any digit dropped below it was not 0
  // Each pass divides the 96-bit integer by ten from the top word down. lastDigit ends as the most
  // significant digit dropped, and belowLast records whether any lower dropped digit was non-zero.
  // For example, 1.234565 (scale 6) gives units 12345, lastDigit 6 and belowLast true.
  for (; scale > 4; --scale) {  // divided by 10 down to four decimals
    belowLast = belowLast || lastDigit != 0;
    uint64_t remainder = 0;
    for (int i = 2; i >= 0; --i) {
      const uint64_t part = (remainder << 32) | w[i];
      w[i] = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
    }
    lastDigit = static_cast<unsigned>(remainder);
  }
  // Once the value is at four decimals, the top word must be empty for the units to fit in 64
  // bits.
  if (w[2] != 0) return false;
  uint64_t units = (static_cast<uint64_t>(w[1]) << 32) | w[0];
  // Rounding is half to even: 1.23445 at scale 5 keeps 12344 because it is even and nothing
  // non-zero lies below the 5, while 1.23455 becomes 12346.
  if (lastDigit > 5 || (lastDigit == 5 && (belowLast || (units & 1) != 0))) {
    if (units == UINT64_MAX) return false;
    ++units;
  }
  // The negative limit is 2^63, so INT64_MIN is reachable; the positive limit is 2^63-1.
  const uint64_t limit = d.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (units > limit) return false;
  *out = d.negative ? static_cast<int64_t>(0 - units) : static_cast<int64_t>(units);
  return true;
}

// Whether a number rounds (half to even) into the signed 32-bit range.
bool FitsInt32(double d) { return d >= -2147483648.5 && d < 2147483647.5; }

// The message is the generic "Could not convert variant of type (String or Unknown) into type
// (target)". A non-empty text replaces it with "'text' is not a valid target value", so an empty
// string keeps the generic form.
[[noreturn]] void Fail(const VARIANT& v, const char16_t* target) {
  std::u16string msg = u"Could not convert variant of type (";
  const std::u16string text = v.vt == VT_BSTR ? BstrText(v.bstrVal) : u"";
  msg += v.vt == VT_BSTR ? u"String" : u"Unknown";
  msg += u") into type (";
  msg += target;
  msg += u")";
  if (!text.empty()) msg = u"'" + text + u"' is not a valid " + std::u16string(target) + u" value";
  throw ConversionError(msg);
}

// Numeric value of a numeric variant; false for non-numeric types.
bool NumericValue(const VARIANT& v, double* out) {
  // VT_EMPTY counts as 0, a true VT_BOOL as -1, and VT_CY is scaled from ten-thousandths. VT_NULL,
  // text and other types are not numeric here.
  switch (v.vt) {
    case VT_EMPTY: *out = 0; return true;
    case VT_I1: *out = static_cast<signed char>(v.bVal); return true;
    case VT_UI1: *out = v.bVal; return true;
    case VT_I2: *out = v.iVal; return true;
    case VT_UI2: *out = static_cast<uint16_t>(v.iVal); return true;
    case VT_I4: case VT_INT: case VT_ERROR: *out = v.lVal; return true;
    case VT_UI4: case VT_UINT: *out = static_cast<uint32_t>(v.lVal); return true;
    case VT_I8: *out = static_cast<double>(v.llVal); return true;
    case VT_UI8: *out = static_cast<double>(static_cast<uint64_t>(v.llVal)); return true;
    case VT_R4: *out = v.fltVal; return true;
    case VT_R8: case VT_DATE: *out = v.dblVal; return true;
    case VT_CY: *out = static_cast<double>(v.llVal) / 10000.0; return true;
    case VT_BOOL: *out = v.boolVal ? -1 : 0; return true;
    case kVarDecimal: return DecimalToDouble(v, out);
    default: return false;
  }
}

}  // namespace

// Text form of a variant, following one reference level. VT_EMPTY and VT_NULL both become an empty
// string. Currency is written exactly with the locale's decimal separator, and floating values and
// DECIMALs through FormatAmount. Other types raise ConversionError.
std::u16string VariantToText(const VARIANT& raw) {
  const VARIANT v = Deref(raw);
  switch (v.vt) {
    case VT_EMPTY: case VT_NULL: return u"";
    case VT_BSTR: return BstrText(v.bstrVal);
    case VT_BOOL: return v.boolVal ? u"True" : u"False";
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_ERROR: {
      double d = 0;
      NumericValue(v, &d);
      char buf[32];
      // 64-bit integers are printed from their own bits, because a double would lose digits beyond
      // 2^53; narrower integers are exact as a whole-number double.
      if (v.vt == VT_UI8)
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.llVal));
      else if (v.vt == VT_I8)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.llVal));
      else
        std::snprintf(buf, sizeof buf, "%.0f", d);
      return host::FromUtf8(buf);
    }
    case VT_CY: return FormatAmount(v.llVal, AmountForm::kExact, SystemLocaleFormat().decimalSeparator);
    case VT_R4: case VT_R8: case VT_DATE: case kVarDecimal: {
      double d = 0;
      if (!NumericValue(v, &d)) Fail(v, u"String");
      return FormatAmount(d, SystemLocaleFormat().decimalSeparator);
    }
    default: Fail(v, u"String");
  }
}

namespace {
// A number from a numeric variant or a text holding one; target names the
// type asked for in the failure's message.
double NumberFor(const VARIANT& raw, const char16_t* target) {
  // Text is parsed with the locale's decimal separator. VT_NULL, unparsable text and non-numeric
  // types raise ConversionError naming target.
  const VARIANT v = Deref(raw);
  double d = 0;
  if (v.vt == VT_NULL) Fail(v, target);
  if (NumericValue(v, &d)) return d;
  if (v.vt == VT_BSTR) {
    if (ParseNumber(BstrText(v.bstrVal), SystemLocaleFormat().decimalSeparator, &d)) return d;
  }
  Fail(v, target);
}
}  // namespace

double VariantToDouble(const VARIANT& raw) { return NumberFor(raw, u"Double"); }

// Text is tried first as an exact integer, so values near the 32-bit bounds never pass through a
// double. A decimal text is then rounded half to even, for example "2.5" to 2 and "3.5" to 4.
int32_t VariantToInt(const VARIANT& raw) {
  const VARIANT v = Deref(raw);
  if (v.vt == VT_BSTR) {
    int64_t i = 0;
    const std::u16string text = BstrText(v.bstrVal);
    if (ParseInteger(text, &i) && i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
    double d = 0;
    if (ParseNumber(text, SystemLocaleFormat().decimalSeparator, &d) && FitsInt32(d))
      return static_cast<int32_t>(std::nearbyint(d));
    Fail(v, u"Integer");
  }
  // The same bound as for a text: whatever rounds beyond the 32-bit range
  // (2147483647.5 rounds to 2^31) does not convert.
  const double d = NumberFor(v, u"Integer");
  if (!FitsInt32(d)) Fail(v, u"Integer");
  return static_cast<int32_t>(std::nearbyint(d));  // half to even, as the platform rounds
}

// Converts to ten-thousandths. VT_CY passes through unchanged, a DECIMAL is converted exactly, and
// VT_I8 is scaled by 10000 after a range check that keeps the product in 64 bits. Everything else
// goes through a double rounded to the nearest ten-thousandth, so 1.5 gives 15000.
int64_t VariantToCurrency(const VARIANT& raw) {
  const VARIANT v = Deref(raw);
  if (v.vt == VT_CY) return v.llVal;
  if (v.vt == kVarDecimal) {
    int64_t currency = 0;
    if (!DecimalToCurrency(v, &currency)) Fail(v, u"Currency");
    return currency;
  }
  if (v.vt == VT_I8) {
    if (v.llVal > INT64_MAX / 10000 || v.llVal < INT64_MIN / 10000) Fail(v, u"Currency");
    return v.llVal * 10000;
  }
  const double d = NumberFor(v, u"Currency");
  const double scaled = std::nearbyint(d * 10000.0);
  // 9.2e18 lies a little under 2^63, so the cast to int64_t stays in range. The negated comparison
  // also rejects NaN.
  if (!(std::fabs(scaled) < 9.2e18)) Fail(v, u"Currency");
  return static_cast<int64_t>(scaled);
}

// Text matches "true" or "false" in any case, or else must hold a number, which is true when
// non-zero. VT_NULL and non-numeric types raise ConversionError.
bool VariantToBool(const VARIANT& raw) {
  const VARIANT v = Deref(raw);
  if (v.vt == VT_BOOL) return v.boolVal != 0;
  if (v.vt == VT_BSTR) {
    const std::u16string text = BstrText(v.bstrVal);
    if (EqualIgnoringCase(text, u"true")) return true;
    if (EqualIgnoringCase(text, u"false")) return false;
    double d = 0;
    if (ParseNumber(text, SystemLocaleFormat().decimalSeparator, &d)) return d != 0;
    Fail(v, u"Boolean");
  }
  double d = 0;
  if (v.vt != VT_NULL && NumericValue(v, &d)) return d != 0;
  Fail(v, u"Boolean");
}

namespace {
// Whether a value the host passed is the currency value itself: a whole
// number of ten-thousandths (integers, Booleans, currency and the empty
// value always are).
bool IsCurrencyValue(const VARIANT& v, int64_t currency) {
  double d = 0;
  switch (v.vt) {
    case VT_R4: d = v.fltVal; break;
    case VT_R8: case VT_DATE: d = v.dblVal; break;
    case VT_BSTR:
      if (!ParseNumber(BstrText(v.bstrVal), SystemLocaleFormat().decimalSeparator, &d)) return false;
      break;
    case kVarDecimal: {
      DecimalParts parts;
      // A DECIMAL with at most four decimals is exactly a number of ten-thousandths. A larger
      // scale counts as not holding the value.
      return ReadDecimal(v, &parts) && parts.scale <= 4;
    }
    default: return true;
  }
  // The comparison is exact: a float or text counts only when its value times 10000 equals
  // currency with no remainder.
  return d * 10000.0 == static_cast<double>(currency);
}
}  // namespace

// Answers currency in the type the host passed. The passed value is returned unchanged when it
// already equals currency. Otherwise it is rebuilt as float, date, DECIMAL at scale 4, or text
// with the exact amount. Every other type becomes a double.
OleValue CurrencyInTypeOf(const VARIANT& passed, int64_t currency) {
  const VARIANT v = Deref(passed);
  if (IsCurrencyValue(v, currency)) return OleValue(v);
  OleValue out;
  switch (v.vt) {
    case VT_R4:
      out.put()->fltVal = static_cast<float>(static_cast<double>(currency) / 10000.0);
      break;
    case VT_DATE:
      out.put()->date = static_cast<double>(currency) / 10000.0;
      break;
    case kVarDecimal: {
      // Builds a DECIMAL at scale 4 with the magnitude in the low 64 bits and the sign bit set for
      // negatives, so -12345 becomes -1.2345.
      unsigned char bytes[kDecimalSize] = {};
      bytes[2] = 4;  // scale: ten-thousandths
      if (currency < 0) bytes[3] = 0x80;
      const uint64_t magnitude =
          currency < 0 ? 0 - static_cast<uint64_t>(currency) : static_cast<uint64_t>(currency);
      std::memcpy(bytes + 8, &magnitude, 8);
      // The copy overwrites vt along with the payload, so the shared tail sets vt afterwards.
      std::memcpy(out.put(), bytes, kDecimalSize);
      break;
    }
    case VT_BSTR:
      return OleValue::Text(FormatAmount(currency, AmountForm::kExact, SystemLocaleFormat().decimalSeparator));
    default:
      return OleValue::Double(static_cast<double>(currency) / 10000.0);
  }
  out.put()->vt = v.vt;
  return out;
}

namespace {
// Strips every unit at or below the space character, control characters included, from both ends.
std::u16string Trimmed(const std::u16string& text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] <= u' ') ++b;
  while (e > b && text[e - 1] <= u' ') --e;
  return text.substr(b, e - b);
}
}  // namespace

// Accepts optional spaces, one optional sign and at least one digit, and nothing else. The guard
// keeps n*10+9 within int64_t, so accumulating digits never overflows.
bool ParseInteger(const std::u16string& raw, int64_t* value) {
  const std::u16string text = Trimmed(raw);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    if (n > (INT64_MAX - 9) / 10) return false;
    n = n * 10 + (text[i] - u'0');
  }
  *value = negative ? -n : n;
  return true;
}

// Accepts digits, a sign in the first position and one sep, which is rewritten as '.' for strtod.
// With sep ',' the text " -12,5 " gives -12.5 and ",5" gives 0.5. Exponents, inner spaces,
// grouping marks, a second separator or a text without digits return false.
bool ParseNumber(const std::u16string& raw, char16_t sep, double* value) {
  const std::u16string text = Trimmed(raw);
  std::string ascii;
  bool digit = false, point = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      ascii += static_cast<char>(c);
      digit = true;
    } else if ((c == u'-' || c == u'+') && i == 0) {
      ascii += static_cast<char>(c);
    } else if (c == sep && !point) {
      ascii += '.';
      point = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  *value = std::strtod(ascii.c_str(), nullptr);
  return true;
}

char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if (c >= 0x0410 && c <= 0x042F) return c + 32;  // А..Я
  if (c >= 0x0400 && c <= 0x040F) return c + 80;  // Ѐ..Џ, Ё among them
  return c;
}

// Texts of different lengths never match; otherwise the texts are compared unit by unit after
// folding.
bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Reverses FoldCase's ranges: Latin a..z and Cyrillic а..я move up by 32, ѐ..џ by 80. Other units
// are unchanged.
std::u16string UpperCase(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c -= 32;
    else if (c >= 0x0430 && c <= 0x044F) c -= 32;
    else if (c >= 0x0450 && c <= 0x045F) c -= 80;
  }
  return out;
}

}  // namespace emulator
