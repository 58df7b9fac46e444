/*
 * Turns host records into values, names a value's kind and prints it, and compares two values.
 * FromHost picks the kind from the record's type code and reads the field that code uses. Show,
 * KindName and equality then switch on that kind. Codes it does not know become Other, which keeps
 * only the raw code.
 */
#include "value.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace hostcli {

Value Value::FromHost(const HostVariant& record) {
  Value v;
  v.rawType = record.vt;
  switch (record.vt) {
    case VariantEmpty:
      break;
    // All four codes are read from the 32-bit field, so the smaller types depend on the host
    // storing them widened there.
    case VariantInt16:
    case VariantInt32:
    case VariantError:
    case VariantUInt8:
      v.kind = Kind::Integer;
      v.integer = record.int32Value;
      break;
    case VariantInt64:
      v.kind = Kind::Integer;
      v.integer = record.int64Value;
      break;
    case VariantFloat32:
      v.kind = Kind::Float;
      v.number = record.float32Value;
      break;
    case VariantFloat64:
      v.kind = Kind::Float;
      v.number = record.float64Value;
      break;
    case VariantBool:
      v.kind = Kind::Bool;
      v.boolean = host::BoolOf(record);
      break;
    case VariantDateTime:
      v.kind = Kind::DateTime;
      v.dateTime = record.dateTimeValue;
      break;
    case VariantWideText:
      v.kind = Kind::Text;
      v.text = host::WideTextOf(record);
      break;
    // Each byte is widened to one code unit without decoding, so byte 0xC3 becomes U+00C3. A null
    // pointer leaves the text empty.
    case VariantNarrowText:
      v.kind = Kind::Text;
      if (record.narrowText.text) {
        for (uint32_t i = 0; i < record.narrowText.length; ++i)
          v.text += static_cast<char16_t>(static_cast<unsigned char>(record.narrowText.text[i]));
      }
      break;
    // Only rawType is kept, so Show prints "type N".
    default:
      v.kind = Kind::Other;
  }
  return v;
}

const char* Value::KindName() const {
  switch (kind) {
    case Kind::Empty: return "empty";
    case Kind::Text: return "text";
    case Kind::Integer: return "integer";
    case Kind::Float: return "float";
    case Kind::Bool: return "boolean";
    case Kind::DateTime: return "date";
    case Kind::Other: return "other";
  }
  // This line is reached only by a kind value outside the listed enumerators.
  return "other";
}

std::string Value::Show() const {
  char buffer[96];
  switch (kind) {
    case Kind::Empty: return "empty";
    case Kind::Text: {
      std::string out = "\"";
      // Escaping runs over UTF-8 bytes. The bytes of a multi-byte character are all above 0x7F, so
      // they never match the four ASCII characters and pass through unchanged.
      for (char c : ToUtf8(text)) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
      }
      return out + "\"";
    }
    case Kind::Integer: return std::to_string(integer);
    case Kind::Float:
    {
      // Printed with the "C" rules, whatever locale a component set.
      std::ostringstream out;
      out.imbue(std::locale::classic());
      // With 15 significant digits in the default format, 2.25 prints "2.25" and 0.1 prints "0.1".
      out.precision(15);
      out << number;
      return out.str();
    }
    case Kind::Bool: return boolean ? "true" : "false";
    case Kind::DateTime:
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", dateTime.year,
                    dateTime.month, dateTime.dayOfMonth, dateTime.hour, dateTime.minute,
                    dateTime.second);
      return buffer;
    case Kind::Other: return "type " + std::to_string(rawType);
  }
  return "";
}

// recordType is never compared, so Float32(2.25) equals Float(2.25). Dates and Other values fall
// to the default branch and match on rawType alone.
bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Empty: return true;
    case Kind::Text: return text == o.text;
    case Kind::Integer: return integer == o.integer;
    case Kind::Float: return number == o.number;
    case Kind::Bool: return boolean == o.boolean;
    default: return rawType == o.rawType;
  }
}

}  // namespace hostcli
