// ZemvoSupport: the reflection of a QObject's meta-object into the host's
// native component interface, and the conversions between host records and
// Qt values. Start-up, shut-down and the locale are in startup.cpp.
#include "zemvo_support.h"

#include <QDateTime>
#include <QLibrary>
#include <QMetaMethod>
#include <QMetaProperty>

#include <cstring>
#include <vector>

#include "host_variant.h"

namespace {

// The most parameters a host passes and QMetaMethod::invoke takes.
constexpr int kMaxParams = 10;

// A null name gives an empty text, so FindProp and FindMethod then answer -1 unless some table key
// is empty.
QString HostTextToQt(const HostChar* text) {
  return text ? QString::fromUtf16(text) : QString();
}

}  // namespace

// The kit library, connection and memory manager all start null, so kitLibraryLoaded() is false
// and hostText gives null until the host attaches a memory manager.
ZemvoSupport::ZemvoSupport(const QString& componentName, QObject* parent)
    : QObject(parent), componentName_(componentName) {}

ZemvoSupport::~ZemvoSupport() = default;

// The pointer is kept even when null, so a later null clears the one held; the answer tells the
// host whether texts can now be handed out.
bool ZemvoSupport::AttachMemoryManager(IMemoryManager* memory) {
  memory_ = memory;
  return memory != nullptr;
}

HostLong ZemvoSupport::GetInfo() { return 3560; }

// With found false, fillNameTables adds no alias. GetMethodName still returns this text, so with
// the base hooks every method name given to the host is empty.
QString ZemvoSupport::methodAlias(const QString&, int, bool& found) const {
  found = false;
  return QString();
}

// Same rule as methodAlias: GetPropName hands the host this text whatever found says, so a derived
// class must answer every kind the host asks for.
QString ZemvoSupport::propertyAlias(const QString&, int, bool& found) const {
  found = false;
  return QString();
}

bool ZemvoSupport::kitLibraryLoaded() const { return kitLibrary_ != nullptr && kitLibrary_->isLoaded(); }

// Keys are case-sensitive and include inherited QObject methods and properties. Overloads share
// one name, and QHash::insert replaces, so the highest index with that name wins; an alias equal
// to another name also overwrites its entry.
void ZemvoSupport::fillNameTables() {
  const QMetaObject* meta = metaObject();
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QString name = QString::fromLatin1(meta->method(i).name());
    methodTable_.insert(name, i);
    bool found = false;
    const QString alias = methodAlias(name, 1, found);
    if (found) methodTable_.insert(alias, i);
  }
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QString name = QString::fromLatin1(meta->property(i).name());
    propertyTable_.insert(name, i);
    bool found = false;
    const QString alias = propertyAlias(name, 1, found);
    if (found) propertyTable_.insert(alias, i);
  }
}

// Hands the text by length, so an embedded zero character is passed through rather than ending it
// here.
HostChar* ZemvoSupport::hostText(const QString& text) const {
  return host::AllocateHostText(
      memory_, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<size_t>(text.size())));
}

// The name comes from the most derived class's meta-object, not from componentName_; on failure
// the host's pointer is left untouched.
bool ZemvoSupport::RegisterExtensionAs(HostChar** extensionName) {
  if (extensionName == nullptr) return false;
  HostChar* name = hostText(QString::fromLatin1(metaObject()->className()));
  if (name == nullptr) return false;
  *extensionName = name;
  return true;
}

// Counts inherited properties too, so index 0 is QObject's objectName.
HostLong ZemvoSupport::GetNProps() { return metaObject()->propertyCount(); }

HostLong ZemvoSupport::FindProp(const HostChar* name) {
  return propertyTable_.value(HostTextToQt(name), -1);
}

// An out-of-range index gives an empty name to the hook, which still decides the text returned.
const HostChar* ZemvoSupport::GetPropName(HostLong prop, HostLong alias) {
  QString name;
  if (prop >= 0 && prop < metaObject()->propertyCount())
    name = QString::fromLatin1(metaObject()->property(static_cast<int>(prop)).name());
  bool found = false;
  return hostText(propertyAlias(name, static_cast<int>(alias), found));
}

// Answers true even for a null record or a bad index, leaving the record as it was; a property of
// a type QtToHost does not know also leaves it unchanged.
bool ZemvoSupport::GetPropVal(HostLong prop, HostVariant* value) {
  if (value == nullptr || prop < 0 || prop >= metaObject()->propertyCount()) return true;
  QtToHost(metaObject()->property(static_cast<int>(prop)).read(this), value, memory_);
  return true;
}

// The host record is converted to the property's declared type name first; a failed conversion
// refuses the write without touching the property.
bool ZemvoSupport::SetPropVal(HostLong prop, HostVariant* value) {
  if (value == nullptr || prop < 0 || prop >= metaObject()->propertyCount()) return false;
  const QMetaProperty property = metaObject()->property(static_cast<int>(prop));
  QVariant converted;
  if (!HostToQt(*value, property.typeName(), &converted)) return false;
  return property.write(this, converted);
}

bool ZemvoSupport::IsPropReadable(HostLong prop) {
  return prop >= 0 && prop < metaObject()->propertyCount() &&
         metaObject()->property(static_cast<int>(prop)).isReadable();
}

bool ZemvoSupport::IsPropWritable(HostLong prop) {
  return prop >= 0 && prop < metaObject()->propertyCount() &&
         metaObject()->property(static_cast<int>(prop)).isWritable();
}

// Counts inherited methods too, but CallAsFunc refuses every index below the first one the derived
// class declares.
HostLong ZemvoSupport::GetNMethods() { return metaObject()->methodCount(); }

HostLong ZemvoSupport::FindMethod(const HostChar* name) {
  return methodTable_.value(HostTextToQt(name), -1);
}

const HostChar* ZemvoSupport::GetMethodName(HostLong method, HostLong alias) {
  QString name;
  if (method >= 0 && method < metaObject()->methodCount())
    name = QString::fromLatin1(metaObject()->method(static_cast<int>(method)).name());
  bool found = false;
  return hostText(methodAlias(name, static_cast<int>(alias), found));
}

HostLong ZemvoSupport::GetNParams(HostLong method) {
  if (method < 0 || method >= metaObject()->methodCount()) return 0;
  return metaObject()->method(static_cast<int>(method)).parameterCount();
}

// Every parameter reports no default and an empty record, so the host must pass all of them.
bool ZemvoSupport::GetParamDefValue(HostLong, HostLong, HostVariant* value) {
  if (value != nullptr) value->vt = VariantEmpty;
  return false;
}

bool ZemvoSupport::HasRetVal(HostLong method) {
  if (method < 0 || method >= metaObject()->methodCount()) return false;
  return std::strlen(metaObject()->method(static_cast<int>(method)).typeName()) != 0;
}

// The result goes to a zeroed local record the host never sees; argument conversion and write-back
// are the same as in CallAsFunc.
bool ZemvoSupport::CallAsProc(HostLong method, HostVariant* params, HostLong count) {
  HostVariant result;
  std::memset(&result, 0, sizeof result);
  return CallAsFunc(method, &result, params, count);
}

bool ZemvoSupport::HostToQt(const HostVariant& record, const QByteArray& typeName, QVariant* out) {
  // The record's own value, by its type code.
  QVariant value;
  switch (record.vt) {
    case VariantInt16:
    case VariantInt32:
    case VariantError:
    case VariantUInt8:
      value = QVariant(static_cast<int>(record.int32Value));
      break;
    case VariantFloat32:  // read as a 64-bit float, as the host writes it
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
      value = QVariant(record.boolValue);
      break;
    case VariantWideText:
      value = record.wideText.length == 0 || record.wideText.text == nullptr
                  ? QString()
                  : QString::fromUtf16(record.wideText.text, static_cast<int>(record.wideText.length));
      break;
    default:
      break;  // no value
  }

  // Then the declared type.
  if (typeName.contains("bool")) {
    *out = QVariant(value.toBool());
    return true;
  }
  bool ok = false;
  if (typeName.contains("double")) {
    // A record with no value (the default case) leaves ok false here, so a double or int parameter
    // fails on it, while bool gives false, QString an empty text and QDateTime an invalid date.
    const double d = value.isValid() ? value.toDouble(&ok) : 0;
    if (!ok) return false;
    *out = QVariant(d);
    return true;
  }
  if (typeName.contains("qint32") || typeName == "int") {
    const int i = value.isValid() ? value.toInt(&ok) : 0;
    if (!ok) return false;
    *out = QVariant(i);
    return true;
  }
  if (typeName.contains("QString")) {
    *out = QVariant(value.toString());
    return true;
  }
  if (typeName.contains("QDateTime")) {
    *out = QVariant(value.toDateTime());
    return true;
  }
  return false;
}

void ZemvoSupport::QtToHost(const QVariant& value, HostVariant* record, IMemoryManager* memory) {
  // Picks the host code from the variant's own Qt type, not from any declared name; qlonglong,
  // float and other types fall to the default.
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
      // The host text ends at the first zero: "ab", zero, "c" is written as "ab".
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
      // Qt numbers Monday 1 to Sunday 7, so Wednesday (3) is stored as 2.
      t.dayOfWeek = date.dayOfWeek() - 1;  // Monday 0 to Sunday 6
      t.dayOfYear = date.dayOfYear();
      break;
    }
    default:
      break;  // other types leave the record as it is
  }
}

// Before a connection is held the report is dropped without any sign to the caller.
void ZemvoSupport::reportToHost(unsigned short code, const QString& source,
                                const QString& description) {
  if (connection_ == nullptr) return;
  // Fresh terminated copies for the call.
  const std::u16string sourceText(reinterpret_cast<const char16_t*>(source.utf16()),
                                  static_cast<size_t>(source.size()));
  const std::u16string descriptionText(reinterpret_cast<const char16_t*>(description.utf16()),
                                       static_cast<size_t>(description.size()));
  connection_->ReportError(code, sourceText.c_str(), descriptionText.c_str(), 0);
}

// Positions count from 1. The answer is true so the host treats the call as done with the error
// already reported; the result is emptied, and a method declared bool gets false.
bool ZemvoSupport::reportTypeMismatch(const QMetaMethod& method, int position, HostVariant* result) {
  const QString message = tr("Type mismatch. Method \"%1\" parameter %2")
                              .arg(QString::fromLatin1(method.name()))
                              .arg(position);
  reportToHost(1002, QString::fromLatin1(metaObject()->className()), message);
  if (result != nullptr) {
    host::ClearVariant(result);
    if (qstrcmp(method.typeName(), "bool") == 0) host::SetBool(result, false);
  }
  return true;
}

bool ZemvoSupport::CallAsFunc(HostLong methodIndex, HostVariant* result, HostVariant* params,
                              HostLong count) {
  const QMetaObject* meta = metaObject();
  // Only the component's own methods run: those of the object base (such as
  // deleteLater) would let the host destroy the component under itself.
  if (methodIndex < ZemvoSupport::staticMetaObject.methodCount() || methodIndex >= meta->methodCount())
    return false;
  const QMetaMethod method = meta->method(static_cast<int>(methodIndex));
  const QList<QByteArray> typeNames = method.parameterTypes();
  // More arguments than declared, or more than kMaxParams, is refused; fewer is let through, and
  // the remaining slots stay empty.
  if (count < 0 || count > kMaxParams || count > typeNames.size()) return false;
  if (count > 0 && params == nullptr) return false;

  // Host values to Qt values of the declared types.
  QVariant arguments[kMaxParams];
  // Each converted value lives in arguments[i] so that invoke gets a pointer into it; a method
  // taking "QString&" or "double&" writes its change straight into that variant.
  for (int i = 0; i < count; ++i) {
    if (!HostToQt(params[i], typeNames[i], &arguments[i]))
      return reportTypeMismatch(method, i + 1, result);
  }

  // The result holder, by the declared return type.
  QVariant holder;
  const QByteArray returnType = method.typeName();
  // Only these exact names get a holder; any other return type leaves holder invalid, and the
  // host's result record is then left untouched.
  if (returnType == "bool")
    holder = QVariant(false);
  else if (returnType == "int")
    holder = QVariant(0);
  else if (returnType == "double")
    holder = QVariant(0.0);
  else if (returnType == "QString")
    holder = QVariant(QString());
  else if (returnType == "QDateTime")
    holder = QVariant(QDateTime());

  // Slots past count keep a default QGenericArgument with no type name, which invoke treats as
  // absent.
  QGenericArgument args[kMaxParams];
  for (int i = 0; i < count; ++i) args[i] = QGenericArgument(typeNames[i].constData(), arguments[i].data());
  const QGenericReturnArgument returnArgument =
      holder.isValid() ? QGenericReturnArgument(returnType.constData(), holder.data())
                       : QGenericReturnArgument();
  // DirectConnection runs the method on this thread before invoke returns, so arguments and holder
  // already carry its outcome when the write-back starts.
  method.invoke(this, Qt::DirectConnection, returnArgument, args[0], args[1], args[2], args[3],
                args[4], args[5], args[6], args[7], args[8], args[9]);

  // Every parameter goes back, in-parameters included.
  for (int i = 0; i < count; ++i) QtToHost(arguments[i], &params[i], memory_);
  if (holder.isValid() && result != nullptr) QtToHost(holder, result, memory_);
  return true;
}
