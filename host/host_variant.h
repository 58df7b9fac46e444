// HostVariant: the 48-byte record in which the native interfaces pass values,
// with its type codes and the helpers every driver uses to read and write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host_types.h"

class IMemoryManager;

// Type codes at byte 44 of a HostVariant.
enum HostVariantType : uint16_t {
  VariantEmpty = 0,
  VariantInt16 = 2,         // read as a signed 32-bit integer
  VariantInt32 = 3,
  VariantFloat32 = 4,
  VariantFloat64 = 5,
  VariantDateTime = 7,      // calendar record in C tm field order
  VariantNarrowText = 8,
  VariantError = 10,        // read as a signed 32-bit integer
  VariantBool = 11,
  VariantUInt8 = 14,        // read as a signed 32-bit integer
  VariantInt64 = 17,
  VariantWideText = 22,
};

// Calendar record: eight signed 32-bit fields in C tm order.
struct HostDateTime {
  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t dayOfMonth;
  int32_t month;
  int32_t year;
  int32_t dayOfWeek;
  int32_t dayOfYear;
};

struct HostWideText {
  HostChar* text;   // 16-bit units; a terminating zero follows when we write it
  uint32_t length;  // characters, terminator not counted
};

struct HostNarrowText {
  char* text;
  uint32_t length;
};

struct HostVariant {
  union {
    int32_t int32Value;
    int64_t int64Value;
    float float32Value;
    double float64Value;
    bool boolValue;  // code 11: written by SetBool; read only through host::BoolOf
    HostDateTime dateTimeValue;
    HostWideText wideText;
    HostNarrowText narrowText;
    unsigned char valueArea[40];
  };
  uint32_t unused40;  // bytes 40-43: the host's
  uint16_t vt;        // bytes 44-45: HostVariantType
  uint16_t unused46;  // bytes 46-47: the host's
};

static_assert(sizeof(HostVariant) == 48, "HostVariant is 48 bytes on every target");
static_assert(offsetof(HostVariant, vt) == 44, "type code at byte 44");
static_assert(offsetof(HostWideText, length) == sizeof(void*), "length follows the pointer");
static_assert(sizeof(bool) == 1, "the contract's bool is one byte");
static_assert(sizeof(HostChar) == 2, "texts are 16-bit units");

namespace host {

// Makes the record empty (48 zero bytes). Does not free a text it held.
void ClearVariant(HostVariant* v);

void SetEmpty(HostVariant* v);
void SetInt32(HostVariant* v, int32_t value);
void SetBool(HostVariant* v, bool value);

// The number a record carries, each type read as what it is: codes 2, 3, 10
// and 14 as a signed 32-bit integer, 4 as a 32-bit float, 5 as a 64-bit
// float, 17 as a signed 64-bit integer (exact up to 2^53 in magnitude).
// Nothing for a type that carries no number: empty, texts, boolean, date.
std::optional<double> NumberOf(const HostVariant& v);

// The value of a code-11 record: its first byte, read as an unsigned 8-bit
// value, any non-zero byte being true. A host may send bytes other than 0 and
// 1, which a load as C++ bool would not allow.
bool BoolOf(const HostVariant& v);
void SetFloat64(HostVariant* v, double value);

// Hands a text to the host: a block of 2*(n+1) bytes from the memory manager
// holding the n characters and a zero. Returns null when there is no memory
// manager or the host refuses the block. The text is copied before the
// host's AllocateBlock runs, so a view of a component's own member is safe
// to pass even to a host that calls the component again from its allocator.
HostChar* AllocateHostText(IMemoryManager* memory, std::u16string_view text);

// Writes a fresh host text into the record (code 22, length n). The record's
// previous text, if any, belongs to the host and is left alone. False when no
// block could be had; the record is then left as it was.
bool SetHostText(IMemoryManager* memory, HostVariant* v, std::u16string_view text);

// Length of a zero-terminated 16-bit text.
size_t TextLength(const HostChar* text);

// A code-22 record's text, read by its length; empty for any other code.
std::u16string WideTextOf(const HostVariant& v);

// A code-22 record's text read no further than its length or its first zero,
// whichever comes first: a host's length field may say far more than the
// text holds. Empty for any other code.
std::u16string WideTextUpToZero(const HostVariant& v);

// A zero-terminated text as a u16string; empty for null.
std::u16string TextOf(const HostChar* text);

}  // namespace host
