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
      v.boolean = record.boolValue;
      break;
    case VariantDateTime:
      v.kind = Kind::DateTime;
      v.dateTime = record.dateTimeValue;
      break;
    case VariantWideText:
      v.kind = Kind::Text;
      v.text = host::WideTextOf(record);
      break;
    case VariantNarrowText:
      v.kind = Kind::Text;
      if (record.narrowText.text) {
        for (uint32_t i = 0; i < record.narrowText.length; ++i)
          v.text += static_cast<char16_t>(static_cast<unsigned char>(record.narrowText.text[i]));
      }
      break;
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
  return "other";
}

std::string Value::Show() const {
  char buffer[96];
  switch (kind) {
    case Kind::Empty: return "empty";
    case Kind::Text: {
      std::string out = "\"";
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

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp;
    size_t extra;
    if (c < 0x80) { cp = c; extra = 0; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
    else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
    else { out += u'\uFFFD'; ++i; continue; }
    if (extra > 0 && i + extra >= text.size()) {
      out += u'\uFFFD';
      break;
    }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace hostcli
