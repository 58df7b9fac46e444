// Host records <-> Qt values (see variant_conversion.h).
#include "variant_conversion.h"

#include <QDateTime>

#include <climits>
#include <utility>

#include "acquiring_contract.h"

namespace mpos {

ValueKind KindOfType(const QByteArray& typeName) {
  if (typeName.contains("bool")) return ValueKind::Bool;
  if (typeName.contains("double")) return ValueKind::Double;
  if (typeName.contains("qint32") || typeName == "int") return ValueKind::Int;
  if (typeName.contains("QString")) return ValueKind::String;
  if (typeName.contains("QDateTime")) return ValueKind::DateTime;
  return ValueKind::None;
}

bool HostToQt(const HostVariant& record, const QByteArray& typeName, QVariant* out) {
  return HostToQt(record, KindOfType(typeName), out);
}

bool HostToQt(const HostVariant& record, ValueKind kind, QVariant* out) {
  // The record's own value, by its type code.
  QVariant value;
  switch (record.vt) {
    case VariantInt16:
    case VariantInt32:
    case VariantError:
    case VariantUInt8:
      value = QVariant(static_cast<int>(record.int32Value));
      break;
    case VariantFloat32:  // a 32-bit float in the record's first four bytes
      value = QVariant(static_cast<double>(record.float32Value));
      break;
    case VariantFloat64:
      value = QVariant(record.float64Value);
      break;
    case VariantDateTime: {
      const HostDateTime& t = record.dateTimeValue;
      value = QVariant(QDateTime(QDate(t.year, t.month, t.dayOfMonth),
                                 QTime(t.hour, t.minute, t.second, 0), Qt::LocalTime));
      break;
    }
    case VariantNarrowText:
      value = record.narrowText.length == 0 || record.narrowText.text == nullptr
                  ? QString()
                  : QString::fromLocal8Bit(record.narrowText.text,
                                           static_cast<int>(record.narrowText.length));
      break;
    case VariantBool:
      value = QVariant(host::BoolOf(record));
      break;
    case VariantWideText:
      value = record.wideText.length == 0 || record.wideText.text == nullptr
                  ? QString()
                  : TextOfUnits(std::u16string_view(record.wideText.text, record.wideText.length));
      break;
    default:
      break;  // no value
  }

  // Then the declared type; a text declared as a text is taken as it is.
  if (kind == ValueKind::String && value.type() == QVariant::String) {
    *out = std::move(value);
    return true;
  }
  bool ok = false;
  switch (kind) {
    case ValueKind::Bool:
      *out = QVariant(value.toBool());
      return true;
    case ValueKind::Double: {
      const double d = value.isValid() ? value.toDouble(&ok) : 0;
      // The driver's one double parameter is the amount: a NaN, an infinity
      // or an amount whose kopecks no 64-bit integer holds (a text "nan" or
      // "1e308" included) is no value of it, and never reaches the kit.
      if (!ok || !host::AmountToKopecks(d, LLONG_MIN, LLONG_MAX)) return false;
      *out = QVariant(d);
      return true;
    }
    case ValueKind::Int: {
      const int i = value.isValid() ? value.toInt(&ok) : 0;
      if (!ok) return false;
      *out = QVariant(i);
      return true;
    }
    case ValueKind::String:
      *out = QVariant(value.toString());
      return true;
    case ValueKind::DateTime:
      *out = QVariant(value.toDateTime());
      return true;
    case ValueKind::None:
      break;
  }
  return false;
}

void QtToHost(const QVariant& value, HostVariant* record, IMemoryManager* memory) {
  switch (static_cast<int>(value.type())) {
    case QMetaType::Bool:
      host::SetBool(record, value.toBool());
      break;
    case QMetaType::Int:
      host::SetInt32(record, value.toInt());
      break;
    case QMetaType::Double:
      host::SetFloat64(record, value.toDouble());
      break;
    case QMetaType::QString: {
      QString text = value.toString();
      const int zero = text.indexOf(QChar(0));
      if (zero >= 0) text.truncate(zero);
      host::SetHostText(memory, record,
                        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<size_t>(text.size())));
      break;
    }
    case QMetaType::QDateTime: {
      const QDateTime dateTime = value.toDateTime();
      const QDate date = dateTime.date();
      const QTime time = dateTime.time();
      record->vt = VariantDateTime;
      HostDateTime& t = record->dateTimeValue;
      t.second = time.second();
      t.minute = time.minute();
      t.hour = time.hour();
      t.dayOfMonth = date.day();
      t.month = date.month();
      t.year = date.year();
      t.dayOfWeek = date.dayOfWeek() - 1;  // Monday 0 to Sunday 6
      t.dayOfYear = date.dayOfYear();
      break;
    }
    default:
      break;  // other types leave the record as it is
  }
}

}  // namespace mpos
