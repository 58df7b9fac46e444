// The in-process COM server layer that stands in, on Linux, for the server
// module of Qt's ActiveQt on Windows: an object that owns the COM identity
// of each instance (IUnknown and the class's empty dispatch interface) and
// aggregates the inner object that the class creates, a class factory, the
// list of classes with the library's type-library and application
// identifiers, self-registration into the registry stand-in and the type
// description. The five exports (com_exports.cpp) reach it through
// ComFactoryList::Instance().
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ole.h"

namespace mposcom {

GUID GuidFromUuid(const QUuid& uuid);

// An inner object aggregated into the COM identity of a bindable class: it
// answers further interfaces and delegates its IUnknown to the controlling
// object, so it keeps no reference count of its own.
class AxAggregated {
 public:
  virtual ~AxAggregated() = default;
  // Answers an interface of the inner object with one reference added
  // through the controlling IUnknown; E_NOINTERFACE otherwise.
  virtual HRESULT queryInterface(REFIID iid, void** iface) = 0;
  IUnknown* controllingUnknown() const { return controllingUnknown_; }

 private:
  friend class ServerObject;
  IUnknown* controllingUnknown_ = nullptr;
};

// A class whose COM object carries an inner object.
class AxBindable {
 public:
  virtual ~AxBindable() = default;
  // A new inner object for one COM object, or null for none.
  virtual AxAggregated* createAggregate() { return nullptr; }
};

// One COM class of the library: its meta-object carries "ClassID" and
// "InterfaceID" as class information; create makes the Qt object.
struct ComClass {
  const QMetaObject* metaObject;
  std::function<QObject*()> create;

  QString name() const;  // the class name without a namespace
  QUuid classId() const;
  QUuid interfaceId() const;
};

// The controlling object of one COM instance: IUnknown and the class's
// dispatch interface (which has no members), with the inner object's
// interfaces behind it. Deleted with its last reference, together with the
// inner object and the Qt object.
class ServerObject final : public IDispatch {
 public:
  ServerObject(const ComClass& cls, QObject* object);
  ~ServerObject();
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** iface) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(unsigned int* count) override;
  HRESULT GetTypeInfo(unsigned int index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, unsigned int count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, unsigned int* argumentError) override;

 private:
  std::atomic<ULONG> references_{0};
  GUID interfaceId_;
  std::unique_ptr<QObject> object_;
  std::unique_ptr<AxAggregated> aggregate_;
};

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(const ComClass& cls);
  ~ClassFactory();
  HRESULT QueryInterface(REFIID iid, void** iface) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // No aggregation into an outer object: CLASS_E_NOAGGREGATION.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  std::atomic<ULONG> references_{0};
  ComClass class_;
};

// Live objects and factories plus server locks: while any is counted, the
// library must stay loaded.
class ModuleCount {
 public:
  static void Add();
  static void Remove();
  static long Current();
};

// The library's factory, set up once per process at its first use. Setting
// it up registers "Com*" with the meta-type system and writes the host's
// programmatic identifier "AddIn.mPosQuvo" into the registry.
class ComFactoryList {
 public:
  static ComFactoryList& Instance();

  static constexpr const char* kTypeLibraryId = "{D7C504F6-4208-48DD-8B5A-ABD6D083CCD8}";
  static constexpr const char* kApplicationId = "{1CB9C5E6-06F4-42DF-B255-8AB42088C3E8}";
  static constexpr const char* kLibraryName = "mPosQuvoX64";
  static constexpr const char* kTypeLibraryVersion = "1.59";
  static constexpr const char* kProgId = "AddIn.mPosQuvo";
  static constexpr const char* kAddInName = "mPosQuvo";

  const std::vector<ComClass>& classes() const { return classes_; }
  const ComClass* Find(REFCLSID clsid) const;

  // Standard registration of every class, its interface and the type
  // library into HKEY_CLASSES_ROOT, with libraryPath as the server.
  bool Register(const std::string& libraryPath) const;
  // Removes what Register wrote, and only that.
  bool Unregister() const;
  // The type library's description in IDL.
  void WriteTypeDescription(std::ostream& out) const;

 private:
  ComFactoryList();
  void WriteAddInIdentifier() const;

  std::vector<ComClass> classes_;
};

}  // namespace mposcom
