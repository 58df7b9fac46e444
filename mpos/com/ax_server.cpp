// The server layer: COM identity of each instance, the class factory, the
// module's object count, registration and the type description.
#include "ax_server.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMetaClassInfo>
#include <QMetaEnum>

#include "fp_environment.h"
#include "registry_store.h"

namespace mposcom {
namespace {

// GetIDsOfNames and Invoke return these two codes on every call, since the dispatch interface
// declares no members.
constexpr HRESULT kUnknownName = static_cast<HRESULT>(0x80020006u);     // DISP_E_UNKNOWNNAME
constexpr HRESULT kMemberNotFound = static_cast<HRESULT>(0x80020003u);  // DISP_E_MEMBERNOTFOUND
// The standard marshaller of dispatch interfaces (PSDispatch).
constexpr const char* kDispatchProxyStub = "{00020420-0000-0000-C000-000000000046}";
// Prefix of every key path written or deleted below; the paths from KeysOf, TypeLibraryKey and
// ApplicationKey are relative to it.
constexpr const char* kClassesRoot = "HKEY_CLASSES_ROOT\\";

// Raised by each ServerObject and ClassFactory while it lives and by each LockServer(TRUE),
// lowered by their counterparts; ModuleCount::Current reads it.
std::atomic<long> g_moduleCount{0};

std::string Utf8(const QString& text) { return text.toStdString(); }

// Upper-case registry form with braces, as QUuid::toString gives it braced by default.
std::string Braced(const QUuid& id) { return Utf8(id.toString().toUpper()); }

// An empty string when the class declares no such entry, so classId and interfaceId then yield a
// null QUuid.
QString ClassInfo(const QMetaObject* meta, const char* name) {
  const int index = meta->indexOfClassInfo(name);
  return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

// Keys of the standard registration of one class, as paths below the
// classes root.
struct ClassKeys {
  std::string clsid, progId, versionedProgId, interfaceKey;
};

// For a class named X the ProgIDs are the library name, a dot and X, with ".1" appended for the
// versioned one; the class and interface keys use the braced ids.
ClassKeys KeysOf(const ComClass& cls) {
  const std::string name = Utf8(cls.name());
  ClassKeys keys;
  keys.clsid = std::string("CLSID\\") + Braced(cls.classId());
  keys.progId = std::string(ComFactoryList::kLibraryName) + "." + name;
  keys.versionedProgId = keys.progId + ".1";
  keys.interfaceKey = std::string("Interface\\") + Braced(cls.interfaceId());
  return keys;
}

std::string TypeLibraryKey() { return std::string("TypeLib\\") + ComFactoryList::kTypeLibraryId; }
std::string ApplicationKey() { return std::string("AppID\\") + ComFactoryList::kApplicationId; }

// Strips the two braces from the 38-character braced form, leaving the 36-character form IDL
// expects.
std::string IdlUuid(const QUuid& id) {
  std::string text = Braced(id);
  return text.substr(1, text.size() - 2);
}

// A lastValue of 0 or more drops every key whose value exceeds it; -1 keeps them all. The first
// flag is cleared only when a key is written, so a skipped leading key never leaves a stray comma.
void WriteEnum(std::ostream& out, const char* idlName, const QMetaEnum& e, int lastValue) {
  out << "\tenum " << idlName << " {\n";
  bool first = true;
  for (int i = 0; i < e.keyCount(); ++i) {
    if (lastValue >= 0 && e.value(i) > lastValue) continue;
    out << (first ? "" : ",\n") << "\t\t" << e.key(i) << "\t= " << e.value(i);
    first = false;
  }
  out << "\n\t};\n\n";
}

}  // namespace

// Copies field by field: data1 to data3 map directly and the eight bytes of data4 one by one.
GUID GuidFromUuid(const QUuid& uuid) {
  GUID guid{uuid.data1, uuid.data2, uuid.data3, {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = uuid.data4[i];
  return guid;
}

// Drops namespace qualifiers: for "a::Cls" the last ':' is at 2, so mid(3) gives "Cls"; with no
// ':' lastIndexOf is -1 and mid(0) keeps the whole name.
QString ComClass::name() const {
  const QString full = QString::fromLatin1(metaObject->className());
  return full.mid(full.lastIndexOf(QLatin1Char(':')) + 1);
}
QUuid ComClass::classId() const { return QUuid(ClassInfo(metaObject, "ClassID")); }
QUuid ComClass::interfaceId() const { return QUuid(ClassInfo(metaObject, "InterfaceID")); }

void ModuleCount::Add() { ++g_moduleCount; }
void ModuleCount::Remove() { --g_moduleCount; }
long ModuleCount::Current() { return g_moduleCount.load(); }

// ---- ServerObject ----------------------------------------------------------

ServerObject::ServerObject(const ComClass& cls, QObject* object)
    : interfaceId_(GuidFromUuid(cls.interfaceId())), object_(object) {
  // Only a Qt object that is an AxBindable gets an aggregate; its controlling unknown is this
  // object, and QueryInterface hands it every interface this object does not answer itself.
  if (auto* bindable = dynamic_cast<AxBindable*>(object)) {
    aggregate_.reset(bindable->createAggregate());
    if (aggregate_) aggregate_->controllingUnknown_ = static_cast<IUnknown*>(this);
  }
  // Matched by the Remove in the destructor, so every live instance keeps the module count above
  // zero.
  ModuleCount::Add();
}

ServerObject::~ServerObject() {
  // The inner object (and with it the driver) goes before the Qt object.
  aggregate_.reset();
  object_.reset();
  ModuleCount::Remove();
}

// A null out pointer is refused before anything is written; otherwise *iface is cleared first so
// every failure leaves it null.
HRESULT ServerObject::QueryInterface(REFIID iid, void** iface) {
  if (iface == nullptr) return E_POINTER;
  *iface = nullptr;
  if (IsEqualIID(iid, IID_IUnknown)) {
    *iface = static_cast<IUnknown*>(this);
  } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, interfaceId_)) {
    *iface = static_cast<IDispatch*>(this);
  } else if (aggregate_) {
    // No AddRef is taken here on this path; the aggregate's result and its out pointer are passed
    // on as they are.
    return aggregate_->queryInterface(iid, iface);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ServerObject::AddRef() { return ++references_; }

// The guard is held across the delete, so the destruction of the aggregate, the driver and the Qt
// object runs under the same known floating-point environment as their construction in
// CreateInstance.
ULONG ServerObject::Release() {
  // The last reference deletes the driver with the object.
  const host::KnownFpEnvironment known;
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// With a count of 0 clients learn there is no type information, and GetTypeInfo answers E_NOTIMPL
// with a null result.
HRESULT ServerObject::GetTypeInfoCount(unsigned int* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;  // no type information object on this platform
  return S_OK;
}

HRESULT ServerObject::GetTypeInfo(unsigned int, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT ServerObject::GetIDsOfNames(REFIID, LPOLESTR*, unsigned int count, LCID, DISPID* ids) {
  // Each requested name gets -1, the unknown dispatch id, before the error is returned.
  for (unsigned int i = 0; ids != nullptr && i < count; ++i) ids[i] = -1;
  return kUnknownName;  // the dispatch interface has no members
}

HRESULT ServerObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned int*) {
  return kMemberNotFound;
}

// ---- ClassFactory ----------------------------------------------------------

ClassFactory::ClassFactory(const ComClass& cls) : class_(cls) { ModuleCount::Add(); }
ClassFactory::~ClassFactory() { ModuleCount::Remove(); }

HRESULT ClassFactory::QueryInterface(REFIID iid, void** iface) {
  if (iface == nullptr) return E_POINTER;
  *iface = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
  *iface = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ClassFactory::AddRef() { return ++references_; }

ULONG ClassFactory::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// No aggregation is offered: a non-null outer unknown is refused. The ServerObject takes ownership
// of what class_.create() returns.
HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  // Makes the driver: the known floating-point environment, as in every
  // operation of the driver itself.
  const host::KnownFpEnvironment known;
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ServerObject* instance = nullptr;
  try {
    instance = new ServerObject(class_, class_.create());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // The count goes to 1 here, to 2 when QueryInterface succeeds, and the Release leaves the
  // caller's single reference; on refusal it drops to 0 and the instance is deleted.
  instance->AddRef();
  const HRESULT hr = instance->QueryInterface(iid, object);
  instance->Release();  // deleted here when the interface was refused
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  // Each TRUE adds one and each FALSE removes one; the calls are not checked for balance.
  if (lock) ModuleCount::Add();
  else ModuleCount::Remove();
  return S_OK;
}

// ---- ComFactoryList --------------------------------------------------------

const ComClass* ComFactoryList::Find(REFCLSID clsid) const {
  // Linear search over the classes, first match wins; null when no class has this id.
  for (const ComClass& cls : classes_)
    if (IsEqualGUID(GuidFromUuid(cls.classId()), clsid)) return &cls;
  return nullptr;
}

void ComFactoryList::WriteAddInIdentifier() const {
  // Nothing checks these writes: without a registry (or the right to write
  // the classes root) they simply do not happen.
  host::RegistryStore registry;
  if (!registry.Load()) return;
  const std::string root = std::string(kClassesRoot) + kProgId;
  registry.WriteValue(root, "", kAddInName);
  // Only the first class is named here, so classes_ must not be empty.
  registry.WriteValue(root + "\\Clsid", "", Braced(classes_.front().classId()));
  registry.Save();
}

// Fails only when the registry cannot be loaded or saved; the individual writes are not checked.
// Per class it writes the CLSID key, both ProgIDs and the interface key, then the type library and
// AppID once.
bool ComFactoryList::Register(const std::string& libraryPath) const {
  host::RegistryStore registry;
  if (!registry.Load()) return false;
  const std::string root = kClassesRoot;
  const std::string version = kTypeLibraryVersion;
  // The folder holding the library, written below as the type library's help folder.
  const std::string folder = Utf8(QFileInfo(QString::fromStdString(libraryPath)).absolutePath());
  for (const ComClass& cls : classes_) {
    const ClassKeys keys = KeysOf(cls);
    const std::string name = Utf8(cls.name());
    const std::string clsid = Braced(cls.classId());
    registry.WriteValue(root + keys.clsid, "", name + " Class");
    registry.WriteValue(root + keys.clsid, "AppID", kApplicationId);
    registry.WriteValue(root + keys.clsid + "\\InprocServer32", "", libraryPath);
    registry.WriteValue(root + keys.clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
    registry.WriteValue(root + keys.clsid + "\\ProgID", "", keys.versionedProgId);
    registry.WriteValue(root + keys.clsid + "\\VersionIndependentProgID", "", keys.progId);
    registry.WriteValue(root + keys.clsid + "\\TypeLib", "", kTypeLibraryId);
    registry.WriteValue(root + keys.clsid + "\\Version", "", version);
    registry.WriteValue(root + keys.versionedProgId, "", name + " Class");
    registry.WriteValue(root + keys.versionedProgId + "\\CLSID", "", clsid);
    registry.WriteValue(root + keys.progId, "", name + " Class");
    registry.WriteValue(root + keys.progId + "\\CLSID", "", clsid);
    registry.WriteValue(root + keys.progId + "\\CurVer", "", keys.versionedProgId);
    registry.WriteValue(root + keys.interfaceKey, "", "I" + name);
    // The interface is marshalled by the standard dispatch proxy, which needs only the type
    // library registration written with it.
    registry.WriteValue(root + keys.interfaceKey + "\\ProxyStubClsid32", "", kDispatchProxyStub);
    registry.WriteValue(root + keys.interfaceKey + "\\TypeLib", "", kTypeLibraryId);
    registry.WriteValue(root + keys.interfaceKey + "\\TypeLib", "Version", version);
  }
  const std::string typeLib = root + TypeLibraryKey() + "\\" + version;
  registry.WriteValue(typeLib, "", std::string(kLibraryName) + " " + version + " Type Library");
  // Language 0, platform win64: the library file itself is given as the type library.
  registry.WriteValue(typeLib + "\\0\\win64", "", libraryPath);
  registry.WriteValue(typeLib + "\\FLAGS", "", "0");
  registry.WriteValue(typeLib + "\\HELPDIR", "", folder);
  registry.WriteValue(root + ApplicationKey(), "", kLibraryName);
  return registry.Save();
}

// Deletes at the roots of what Register wrote; the TypeLib key is named without its version, so no
// version string is needed here.
bool ComFactoryList::Unregister() const {
  host::RegistryStore registry;
  if (!registry.Load()) return false;
  const std::string root = kClassesRoot;
  for (const ComClass& cls : classes_) {
    const ClassKeys keys = KeysOf(cls);
    registry.DeleteKey(root + keys.clsid);
    registry.DeleteKey(root + keys.versionedProgId);
    registry.DeleteKey(root + keys.progId);
    registry.DeleteKey(root + keys.interfaceKey);
  }
  registry.DeleteKey(root + TypeLibraryKey());
  registry.DeleteKey(root + ApplicationKey());
  return registry.Save();
}

// Writes IDL text: a library block carrying the type library's id and version, fixed struct and
// enum declarations, then for each class an empty dispinterface and a coclass whose default
// interface it is, matching the memberless dispatch interface above.
void ComFactoryList::WriteTypeDescription(std::ostream& out) const {
  out << "/****************************************************************************\n"
         "** Interface definition of the " << kLibraryName << " in-process server\n"
         "****************************************************************************/\n\n"
         "import \"ocidl.idl\";\n#include <olectl.h>\n\n";
  // The braced library id is parsed into a QUuid and printed back without braces.
  out << "[\n\tuuid(" << IdlUuid(QUuid(QString::fromLatin1(kTypeLibraryId))) << "),\n"
      << "\tversion(" << kTypeLibraryVersion << "),\n\tlcid(0x0409),\n"
      << "\thelpstring(\"" << kLibraryName << " " << kTypeLibraryVersion << " Type Library\")\n]\n"
      << "library " << kLibraryName << "Lib\n{\n"
      << "\timportlib(\"stdole32.tlb\");\n\timportlib(\"stdole2.tlb\");\n\n";
  out << "\t/* Forward declaration of classes that might be used as parameters */\n\n";
  out << "\tstruct QRect {\n\t\tint left;\n\t\tint top;\n\t\tint right;\n\t\tint bottom;\n\t};\n\n";
  out << "\tstruct QSize {\n\t\tint width;\n\t\tint height;\n\t};\n\n";
  out << "\tstruct QPoint {\n\t\tint x;\n\t\tint y;\n\t};\n\n";
  // The cursor shapes stop at Qt::BusyCursor; every focus policy key is written.
  WriteEnum(out, "MousePointer", QMetaEnum::fromType<Qt::CursorShape>(), Qt::BusyCursor);
  WriteEnum(out, "FocusPolicy", QMetaEnum::fromType<Qt::FocusPolicy>(), -1);
  for (const ComClass& cls : classes_) {
    const std::string name = Utf8(cls.name());
    out << "\n\t[\n\t\tuuid(" << IdlUuid(cls.interfaceId()) << "),\n"
        << "\t\thelpstring(\"" << name << " Interface\")\n\t]\n"
        << "\tdispinterface I" << name << "\n\t{\n\tproperties:\n\tmethods:\n\t};\n";
    out << "\n\t[\n\t\tuuid(" << IdlUuid(cls.classId()) << "),\n"
        << "\t\thelpstring(\"" << name << " Class\")\n\t]\n"
        << "\tcoclass " << name << "\n\t{\n\t\t[default] dispinterface I" << name << ";\n\t};\n";
  }
  out << "};\n";
}

}  // namespace mposcom
