// ZemvoSupport: turns a QObject into a host native component. The invokable
// methods and properties of the object's meta-object become the component's
// methods and properties; host records are converted to and from QVariant by
// the declared type names. A derived class declares its methods and
// properties and gives their Russian aliases through two hooks.
//
// Everything runs on the host's calling thread. Texts handed to the host are
// blocks of the host's memory manager and belong to the host afterwards. No
// exception leaves an operation the host calls: one that would (memory
// running out) gives the operation's failure answer instead. Every operation
// runs under the known floating-point environment (exceptions masked, round
// to nearest), Qt's own work inside it included, and the host gets its own
// settings back exactly as they were, whatever the host set.
#pragma once

#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QVariant>

#include "component_base.h"
#include "fp_environment.h"
#include "variant_conversion.h"

class QLibrary;

Q_DECLARE_INTERFACE(IComponentBase, "IComponentBase")

class ZemvoSupport : public QObject, public IComponentBase {
  Q_OBJECT
  Q_INTERFACES(IComponentBase)

 public:
  explicit ZemvoSupport(const QString& componentName, QObject* parent = nullptr);
  ~ZemvoSupport() override;

  // IInitDoneBase. Init starts the process up on first use, fills the name
  // tables, checks the .NET Framework, writes the kit files and loads the
  // kit bridge library; it always answers true. Done unloads this
  // component's kit library; the last Done of the process ends the
  // application object that this library created. A Done made from inside
  // a call (the host's timer running in a box's modal loop) does both when
  // the outermost call running returns: this component's for the kit
  // library, any component's for the application.
  bool HOST_THISCALL Init(IAddInDefBase* connection) override;
  bool HOST_THISCALL AttachMemoryManager(IMemoryManager* memory) override;
  HostLong HOST_THISCALL GetInfo() override;
  void HOST_THISCALL Done() override;

  // ILanguageExtenderBase: the meta-object, reflected.
  bool HOST_THISCALL RegisterExtensionAs(HostChar** extensionName) override;
  HostLong HOST_THISCALL GetNProps() override;
  HostLong HOST_THISCALL FindProp(const HostChar* name) override;
  const HostChar* HOST_THISCALL GetPropName(HostLong prop, HostLong alias) override;
  bool HOST_THISCALL GetPropVal(HostLong prop, HostVariant* value) override;
  bool HOST_THISCALL SetPropVal(HostLong prop, HostVariant* value) override;
  bool HOST_THISCALL IsPropReadable(HostLong prop) override;
  bool HOST_THISCALL IsPropWritable(HostLong prop) override;
  HostLong HOST_THISCALL GetNMethods() override;
  HostLong HOST_THISCALL FindMethod(const HostChar* name) override;
  const HostChar* HOST_THISCALL GetMethodName(HostLong method, HostLong alias) override;
  HostLong HOST_THISCALL GetNParams(HostLong method) override;
  bool HOST_THISCALL GetParamDefValue(HostLong method, HostLong param, HostVariant* value) override;
  bool HOST_THISCALL HasRetVal(HostLong method) override;
  bool HOST_THISCALL CallAsProc(HostLong method, HostVariant* params, HostLong count) override;
  bool HOST_THISCALL CallAsFunc(HostLong method, HostVariant* result, HostVariant* params,
                                HostLong count) override;

  // LocaleBase: makes the locale Qt's default and installs its catalogues.
  void HOST_THISCALL SetLocale(const HostChar* locale) override;

 protected:
  // Alias of a method or property name for an alias kind (1 = Russian).
  // The base gives an empty text and no alias.
  virtual QString methodAlias(const QString& name, int kind, bool& found) const;
  virtual QString propertyAlias(const QString& name, int kind, bool& found) const;

  // What start-up found, for the driver's device checks.
  bool frameworkFound() const { return frameworkFound_; }
  bool kitFilesInstalled() const { return kitFilesInstalled_; }
  bool kitLibraryLoaded() const;
  // The loaded kit bridge library; null before Init or when loading failed.
  QLibrary* kitLibrary() const { return kitLibrary_; }
  // Folder of the host executable with a trailing "/", where the kit lives.
  const QString& kitFolder() const { return kitFolder_; }

  // Changes whenever the catalogues in force change (SetLocale, the first
  // Init, the last Done): texts made ahead of time are made again then.
  static int translationGeneration();

  // Reports a problem to the host through its connection (when one is held).
  void reportToHost(unsigned short code, const QString& source, const QString& description);

 private:
  // Counts a call of this component as running, for the component and for
  // the process, while it lives. When the last running call of the
  // component returns, it unloads the kit library that a Done made meanwhile
  // left to it; when the last running call of the process returns, it ends
  // the process that a last Done left to it.
  class CallScope {
   public:
    explicit CallScope(ZemvoSupport* component) noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    ZemvoSupport* component_;
  };

  // Runs the body of an operation the host called, under the known
  // floating-point environment, counted as a running call; an exception
  // gives the host `failure` instead. Every interface operation goes
  // through one of these two.
  template <typename T, typename Body>
  T Guarded(T failure, Body&& body) noexcept {
    const host::KnownFpEnvironment known;
    const CallScope running(this);
    try {
      return body();
    } catch (...) {
      return failure;
    }
  }
  template <typename Body>
  void Guarded(Body&& body) noexcept {
    const host::KnownFpEnvironment known;
    const CallScope running(this);
    try {
      body();
    } catch (...) {
    }
  }

  // Init, Done and SetLocale's work.
  bool startUp(IAddInDefBase* connection);
  void shutDown();
  // Done's work left to the return of the running calls.
  void unloadKitLibrary();
  void setLocale(const HostChar* localeText);
  void fillNameTables();
  void loadKitLibrary();
  // Host text from a Qt text; empty 2-byte block for an empty text; null
  // without a memory manager or when the host refuses the block.
  HostChar* hostText(const QString& text) const;
  bool reportTypeMismatch(const QMetaMethod& method, int position, HostVariant* result);
  // CallAsFunc's work: converts, runs the method and writes back.
  bool callMethod(HostLong methodIndex, HostVariant* result, HostVariant* params, HostLong count);

  QHash<QString, int> methodTable_;
  QHash<QString, int> propertyTable_;
  // What a call of a method needs from the meta-object, made at its first call.
  struct MethodPlan {
    QMetaMethod method;
    QList<QByteArray> typeNames;    // of the parameters, as declared
    QVector<mpos::ValueKind> kinds;  // of the parameters
    QByteArray returnType;
    mpos::ValueKind returnKind = mpos::ValueKind::None;  // None: no result written
  };
  const MethodPlan& methodPlan(int methodIndex);

  QHash<int, MethodPlan> methodPlans_;  // by method index
  QString componentName_;
  QString kitLibraryState_;  // "", "load" or "unload"
  int runningCalls_ = 0;      // calls of this component running (nested ones included)
  bool kitUnloadDue_ = false;  // Done was called while the kit library was loaded
  bool frameworkFound_ = false;
  bool kitFilesInstalled_ = false;
  QLibrary* kitLibrary_ = nullptr;  // child of this object
  QString kitFolder_;
  IAddInDefBase* connection_ = nullptr;
  IMemoryManager* memory_ = nullptr;
};
