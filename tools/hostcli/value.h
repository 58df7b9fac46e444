// Typed values of the stand-in host: what a script passes to a method and
// what it reads back, independent of the path (native record or COM variant).
#pragma once

#include <cstdint>
#include <string>

#include "host_variant.h"
#include "utf.h"

namespace hostcli {

struct Value {
  enum class Kind { Empty, Text, Integer, Float, Bool, DateTime, Other };
  Kind kind = Kind::Empty;
  std::u16string text;
  int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  HostDateTime dateTime{};
  int rawType = 0;  // the type code seen on the wire (record code or VARTYPE)
  // The native record's type code a number goes out with when it is not the
  // kind's own (32-bit integer, 64-bit float): VariantFloat32 or VariantInt64.
  int recordType = 0;

  static Value Empty() { return {}; }
  static Value Text(std::u16string t) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(t);
    return v;
  }
  static Value Int(int64_t i) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    return v;
  }
  static Value Float(double d) {
    Value v;
    v.kind = Kind::Float;
    v.number = d;
    return v;
  }
  // A number the native path sends as a 32-bit float (code 4) or a 64-bit
  // integer (code 17).
  static Value Float32(float f) {
    Value v = Float(f);
    v.recordType = VariantFloat32;
    return v;
  }
  static Value Int64(int64_t i) {
    Value v = Int(i);
    v.recordType = VariantInt64;
    return v;
  }
  static Value Bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
  }
  // A boolean that the native path sends as exactly this byte (a host may
  // send any non-zero byte for true); `integer` keeps the byte.
  static Value BoolByte(uint8_t byte) {
    Value v = Bool(byte != 0);
    v.integer = byte;
    return v;
  }

  // Reads a record as the host sees it (wide text by its length).
  static Value FromHost(const HostVariant& record);

  // "text", "integer", "float", "boolean", "empty", "date", "other".
  const char* KindName() const;
  // Human-readable value: texts quoted, newlines shown as \n.
  std::string Show() const;
  bool operator==(const Value& o) const;
};

// UTF-16 <-> UTF-8 for printing and scripts.
using host::FromUtf8;
using host::ToUtf8;

}  // namespace hostcli
