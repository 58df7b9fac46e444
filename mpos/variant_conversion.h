// Conversions between the host's records and Qt values, by the declared
// type names of the reflected methods and properties: host -> Qt takes the
// record's value by its type code and converts it to the declared type;
// Qt -> host writes the value in the code of its Qt type.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <string_view>

#include "host_variant.h"

class IMemoryManager;

namespace mpos {

// The Qt types the conversions know, by declared type name ("QString&",
// "qint32&", "double", "bool&", "int", ...): found once per method, not
// per call.
enum class ValueKind { None, Bool, Double, Int, String, DateTime };
ValueKind KindOfType(const QByteArray& typeName);

// UTF-16 units as a QString, unit for unit: a leading U+FEFF or U+FFFE is a
// character of the text, not a byte-order mark (QString::fromUtf16 would
// drop it, and byte-swap the whole text after a U+FFFE).
inline QString TextOfUnits(std::u16string_view units) {
  return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<int>(units.size()));
}

// Host record -> Qt value of a declared kind (or type name). False when the
// value does not convert; for a double, also when it is not a finite number
// whose hundredths a 64-bit integer holds (NaN, infinities, 1e308).
bool HostToQt(const HostVariant& record, ValueKind kind, QVariant* out);
bool HostToQt(const HostVariant& record, const QByteArray& typeName, QVariant* out);

// Qt value -> host record: bool 11, int 3, double 5, QString 22 (a fresh
// host text, cut at its first zero character), QDateTime 7 (full year,
// month from 1, Monday = 0). Values of other types leave the record as it is.
void QtToHost(const QVariant& value, HostVariant* record, IMemoryManager* memory);

}  // namespace mpos
