// ZemvoSupport: the reflection of a QObject's meta-object into the host's
// native component interface, and the conversions between host records and
// Qt values. Start-up, shut-down and the locale (Init, Done, SetLocale) are
// in zemvo_support_startup.cpp.
#include "zemvo_support.h"

#include <QDateTime>
#include <QLibrary>
#include <QMetaMethod>
#include <QMetaProperty>

#include <cstring>
#include <utility>
#include <vector>

#include "host_variant.h"
#include "variant_conversion.h"

namespace {

// The most parameters a host passes and QMetaMethod::invoke takes.
constexpr int kMaxParams = 10;

// A null pointer from the host becomes a null QString; any other text is converted by
// mpos::TextOfUnits.
QString HostTextToQt(const HostChar* text) {
  return text ? mpos::TextOfUnits(text) : QString();
}

}  // namespace

ZemvoSupport::ZemvoSupport(const QString& componentName, QObject* parent)
    : QObject(parent), componentName_(componentName) {}

ZemvoSupport::~ZemvoSupport() = default;

bool ZemvoSupport::AttachMemoryManager(IMemoryManager* memory) {
  return Guarded(false, [&] {
    memory_ = memory;
    return memory != nullptr;
  });
}

HostLong ZemvoSupport::GetInfo() {
  return Guarded(HostLong{0}, [] { return HostLong{3560}; });
}

// As written here, no alias is found: found stays false and the text is empty, so fillNameTables
// adds only the Qt names, and GetMethodName hands the host an empty text.
QString ZemvoSupport::methodAlias(const QString&, int, bool& found) const {
  found = false;
  return QString();
}

// As with methodAlias, found stays false and the text is empty, so GetPropName returns an empty
// host text for every property.
QString ZemvoSupport::propertyAlias(const QString&, int, bool& found) const {
  found = false;
  return QString();
}

bool ZemvoSupport::kitLibraryLoaded() const { return kitLibrary_ != nullptr && kitLibrary_->isLoaded(); }

// Builds the name-to-index maps that FindMethod and FindProp read, covering every method and
// property of the meta-object, inherited ones included, plus alias 1 when one is found. Overloads
// share a name and insert replaces the earlier entry, so the highest index wins: methods at 4 and
// 5 both named "destroyed" leave "destroyed" mapped to 5.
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

// Copies exactly size() UTF-16 units through memory_; the result may be null, for example when
// allocation fails, which RegisterExtensionAs checks.
HostChar* ZemvoSupport::hostText(const QString& text) const {
  return host::AllocateHostText(
      memory_, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<size_t>(text.size())));
}

// The extension is registered under the meta-object's class name; a null out-pointer or a failed
// allocation yields false and leaves *extensionName untouched.
bool ZemvoSupport::RegisterExtensionAs(HostChar** extensionName) {
  return Guarded(false, [&] {
    if (extensionName == nullptr) return false;
    HostChar* name = hostText(QString::fromLatin1(metaObject()->className()));
    if (name == nullptr) return false;
    *extensionName = name;
    return true;
  });
}

HostLong ZemvoSupport::GetNProps() {
  return Guarded(HostLong{0}, [&] { return HostLong{metaObject()->propertyCount()}; });
}

// Names not in propertyTable_ (filled by fillNameTables during startUp) give -1.
HostLong ZemvoSupport::FindProp(const HostChar* name) {
  return Guarded(HostLong{-1}, [&] { return HostLong{propertyTable_.value(HostTextToQt(name), -1)}; });
}

// An index out of range leaves the name empty, yet propertyAlias is still asked and its text is
// still allocated for the host.
const HostChar* ZemvoSupport::GetPropName(HostLong prop, HostLong alias) {
  return Guarded<const HostChar*>(nullptr, [&] {
    QString name;
    if (prop >= 0 && prop < metaObject()->propertyCount())
      name = QString::fromLatin1(metaObject()->property(static_cast<int>(prop)).name());
    bool found = false;
    return hostText(propertyAlias(name, static_cast<int>(alias), found));
  });
}

// A null value or an index out of range still reports success, with the value left untouched.
bool ZemvoSupport::GetPropVal(HostLong prop, HostVariant* value) {
  return Guarded(false, [&] {
    if (value == nullptr || prop < 0 || prop >= metaObject()->propertyCount()) return true;
    mpos::QtToHost(metaObject()->property(static_cast<int>(prop)).read(this), value, memory_);
    return true;
  });
}

// The host value is converted toward the property's declared type name; a failed conversion or a
// write the property refuses gives false.
bool ZemvoSupport::SetPropVal(HostLong prop, HostVariant* value) {
  return Guarded(false, [&] {
    if (value == nullptr || prop < 0 || prop >= metaObject()->propertyCount()) return false;
    const QMetaProperty property = metaObject()->property(static_cast<int>(prop));
    QVariant converted;
    if (!mpos::HostToQt(*value, property.typeName(), &converted)) return false;
    return property.write(this, converted);
  });
}

bool ZemvoSupport::IsPropReadable(HostLong prop) {
  return Guarded(false, [&] {
    return prop >= 0 && prop < metaObject()->propertyCount() &&
           metaObject()->property(static_cast<int>(prop)).isReadable();
  });
}

bool ZemvoSupport::IsPropWritable(HostLong prop) {
  return Guarded(false, [&] {
    return prop >= 0 && prop < metaObject()->propertyCount() &&
           metaObject()->property(static_cast<int>(prop)).isWritable();
  });
}

HostLong ZemvoSupport::GetNMethods() {
  return Guarded(HostLong{0}, [&] { return HostLong{metaObject()->methodCount()}; });
}

HostLong ZemvoSupport::FindMethod(const HostChar* name) {
  return Guarded(HostLong{-1}, [&] { return HostLong{methodTable_.value(HostTextToQt(name), -1)}; });
}

const HostChar* ZemvoSupport::GetMethodName(HostLong method, HostLong alias) {
  return Guarded<const HostChar*>(nullptr, [&] {
    QString name;
    if (method >= 0 && method < metaObject()->methodCount())
      name = QString::fromLatin1(metaObject()->method(static_cast<int>(method)).name());
    bool found = false;
    return hostText(methodAlias(name, static_cast<int>(alias), found));
  });
}

HostLong ZemvoSupport::GetNParams(HostLong method) {
  return Guarded(HostLong{0}, [&] {
    if (method < 0 || method >= metaObject()->methodCount()) return HostLong{0};
    return HostLong{metaObject()->method(static_cast<int>(method)).parameterCount()};
  });
}

// No parameter has a default: the value is marked empty and false is returned.
bool ZemvoSupport::GetParamDefValue(HostLong, HostLong, HostVariant* value) {
  return Guarded(false, [&] {
    if (value != nullptr) value->vt = VariantEmpty;
    return false;
  });
}

// True whenever the method's declared return type name is non-empty; only the length of that text
// is tested.
bool ZemvoSupport::HasRetVal(HostLong method) {
  return Guarded(false, [&] {
    if (method < 0 || method >= metaObject()->methodCount()) return false;
    return std::strlen(metaObject()->method(static_cast<int>(method)).typeName()) != 0;
  });
}

// A zeroed local result lets callMethod write a return value that is then dropped.
bool ZemvoSupport::CallAsProc(HostLong method, HostVariant* params, HostLong count) {
  return Guarded(false, [&] {
    HostVariant result;
    std::memset(&result, 0, sizeof result);
    return callMethod(method, &result, params, count);
  });
}

void ZemvoSupport::reportToHost(unsigned short code, const QString& source,
                                const QString& description) {
  // Nothing is reported before Init has stored the connection.
  if (connection_ == nullptr) return;
  // Fresh terminated copies for the call.
  const std::u16string sourceText(reinterpret_cast<const char16_t*>(source.utf16()),
                                  static_cast<size_t>(source.size()));
  const std::u16string descriptionText(reinterpret_cast<const char16_t*>(description.utf16()),
                                       static_cast<size_t>(description.size()));
  connection_->ReportError(code, sourceText.c_str(), descriptionText.c_str(), 0);
}

// Reports code 1002 with the class name as source and the 1-based position, for example "parameter
// 3" for params[2]. The result is cleared and set to false for bool methods, and true is returned
// so the host's call itself succeeds.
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
  // The host's call fails when memory runs out on the way.
  return Guarded(false, [&] { return callMethod(methodIndex, result, params, count); });
}

// Plans are cached per method index, so type names and kinds are worked out once. A return type
// outside the five listed keeps the plan's initial returnKind, and callMethod then writes no
// result.
const ZemvoSupport::MethodPlan& ZemvoSupport::methodPlan(int methodIndex) {
  auto cached = methodPlans_.constFind(methodIndex);
  if (cached != methodPlans_.constEnd()) return *cached;
  MethodPlan plan;
  plan.method = metaObject()->method(methodIndex);
  plan.typeNames = plan.method.parameterTypes();
  for (const QByteArray& typeName : qAsConst(plan.typeNames))
    plan.kinds.append(mpos::KindOfType(typeName));
  // A result is written for these return types only.
  plan.returnType = plan.method.typeName();
  for (auto [name, kind] : {std::pair{"bool", mpos::ValueKind::Bool}, {"int", mpos::ValueKind::Int},
                            {"double", mpos::ValueKind::Double}, {"QString", mpos::ValueKind::String},
                            {"QDateTime", mpos::ValueKind::DateTime}})
    if (plan.returnType == name) plan.returnKind = kind;
  return *methodPlans_.insert(methodIndex, plan);
}

bool ZemvoSupport::callMethod(HostLong methodIndex, HostVariant* result, HostVariant* params,
                              HostLong count) {
  // Only the component's own methods run: those of the object base (such as
  // deleteLater) would let the host destroy the component under itself.
  if (methodIndex < ZemvoSupport::staticMetaObject.methodCount() ||
      methodIndex >= metaObject()->methodCount())
    return false;
  // The bound is ZemvoSupport's own method count, so only methods that subclasses add can be
  // called; ZemvoSupport's and QObject's are both refused.
  const MethodPlan& plan = methodPlan(static_cast<int>(methodIndex));
  // At most kMaxParams and no more than the method declares; fewer than declared passes this
  // check.
  if (count < 0 || count > kMaxParams || count > plan.typeNames.size()) return false;
  if (count > 0 && params == nullptr) return false;

  // Host values to Qt values of the declared types.
  QVariant arguments[kMaxParams];
  // Conversion stops at the first parameter that fails, before anything is invoked.
  for (int i = 0; i < count; ++i) {
    if (!mpos::HostToQt(params[i], plan.kinds[i], &arguments[i]))
      return reportTypeMismatch(plan.method, i + 1, result);
  }

  // The result holder, by the declared return type.
  QVariant holder;
  // The holder starts as a typed zero so that data() points to storage of the declared type for
  // invoke to write into; with None it stays invalid and an empty return argument is passed.
  switch (plan.returnKind) {
    case mpos::ValueKind::Bool:
      holder = QVariant(false);
      break;
    case mpos::ValueKind::Int:
      holder = QVariant(0);
      break;
    case mpos::ValueKind::Double:
      holder = QVariant(0.0);
      break;
    case mpos::ValueKind::String:
      holder = QVariant(QString());
      break;
    case mpos::ValueKind::DateTime:
      holder = QVariant(QDateTime());
      break;
    case mpos::ValueKind::None:
      break;
  }

  // Slots past count stay default-constructed, since invoke always receives ten arguments.
  QGenericArgument args[kMaxParams];
  for (int i = 0; i < count; ++i)
    args[i] = QGenericArgument(plan.typeNames[i].constData(), arguments[i].data());
  const QGenericReturnArgument returnArgument =
      holder.isValid() ? QGenericReturnArgument(plan.returnType.constData(), holder.data())
                       : QGenericReturnArgument();
  // Each argument points into arguments[], so a method taking a reference changes those QVariants
  // in place.
  plan.method.invoke(this, Qt::DirectConnection, returnArgument, args[0], args[1], args[2], args[3],
                     args[4], args[5], args[6], args[7], args[8], args[9]);

  // Every parameter goes back, in-parameters included.
  for (int i = 0; i < count; ++i) mpos::QtToHost(arguments[i], &params[i], memory_);
  // A result is written only when a typed holder was made and the host supplied somewhere to put
  // it.
  if (holder.isValid() && result != nullptr) mpos::QtToHost(holder, result, memory_);
  return true;
}
