// Start-up and shut-down of the driver inside the host process, and the
// locale: the process-wide start-up state shared by every component of this
// library, the application object, the .NET Framework test, writing the kit
// files out of the resource bundle next to the host executable, loading the
// kit's bridge library, and the translation catalogues.
//
// All of it runs on the host's calling thread; the process-wide state is not
// locked (the host calls from one thread).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibrary>
#include <QList>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>
#include <string>

#include "driver_rules.h"
#include "kit_bridge.h"
#include "registry_store.h"
#include "variant_conversion.h"
#include "zemvo_support.h"

namespace {

// While it exists the process counts as started up; it is also the
// application object's argument count.
int* g_startupCell = nullptr;
// Components between their Init and their Done.
int g_componentCount = 0;
// The application object this library created, if any.
QApplication* g_ownApplication = nullptr;
// A translator that SetLocale installed and the catalogue bytes it reads: a
// copy on the heap, never the library's resource bytes, so that a
// translator still installed when the host unloads the library (a host that
// never called the last Done) reads nothing of the library. Plain pointers:
// nothing frees them at unload behind the application's back.
struct Catalogue {
  QTranslator* translator;
  QByteArray* bytes;
};
// Catalogues that SetLocale installed, in installation order; removed and
// deleted by the next SetLocale and by the last Done.
QList<Catalogue> g_catalogues;
// The locale that SetLocale last made the default: a repeated SetLocale of
// it does nothing. (Compared with this rather than with Qt's default, which
// starts as the system's locale and would keep a Russian host on a Russian
// system from ever getting the Russian catalogue.) Forgotten at the last Done.
QLocale* g_localeSet = nullptr;
// Counts the changes of the catalogues in force, so that texts made ahead
// of time know when to be made again.
int g_translationGeneration = 0;
// Calls of any component of this library running on the host's thread: a
// call the host makes from inside another (from a box's modal loop, or from
// its memory manager) counts on top of the one it interrupts.
int g_runningCalls = 0;
// The last Done was called: the process ends when no call runs any more.
// A later Init keeps it started up.
bool g_endDue = false;

const char kFrameworkKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";

void StartApplication(const QString& componentName) {
  if (QCoreApplication::instance() == nullptr && g_ownApplication == nullptr) {
    // A host process without a display would abort in the platform plugin;
    // there the application runs without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    g_ownApplication = new QApplication(*g_startupCell, nullptr);
  }
  // Texts kept by Qt for the whole process are made on the heap
  // (QString::fromLatin1), never QStringLiteral: a literal's data lives in
  // this library and would be gone when the host unloads it before Qt's own
  // clean-up at exit reads them.
  QCoreApplication::setOrganizationDomain(QString::fromLatin1("ru"));
  QCoreApplication::setOrganizationName(QString::fromLatin1("Zevoziza"));
  QCoreApplication::setApplicationName(QString(componentName.constData(), componentName.size()));
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(":/icon.png")));
}

bool KeyPasses(const host::RegistryStore& registry, const std::string& key) {
  std::string version;
  std::string install;
  registry.ReadValue(key, "Version", &version);
  registry.ReadValue(key, "Install", &install);
  return mpos::FrameworkVersionSuitable(version, install);
}

// Whether the registry lists a .NET Framework of version 4.5 or later.
bool FrameworkInstalled() {
  host::RegistryStore registry;
  if (!registry.Load()) return false;
  for (const std::string& name : registry.SubKeys(kFrameworkKey)) {
    const std::string key = std::string(kFrameworkKey) + "\\" + name;
    std::string version;
    registry.ReadValue(key, "Version", &version);
    if (!version.empty()) {
      if (KeyPasses(registry, key)) return true;
      continue;
    }
    for (const std::string& sub : registry.SubKeys(key)) {
      const QString upper = QString::fromStdString(sub).toUpper();
      if ((upper == QLatin1String("CLIENT") || upper == QLatin1String("FULL")) &&
          KeyPasses(registry, key + "\\" + sub))
        return true;
    }
  }
  return false;
}

// Writes one kit file from the bundle; true when it is there afterwards. A
// file that cannot be removed (in use) stays and counts as installed.
bool InstallKitFile(const QString& folder, const QString& name) {
  const QString target = folder + name;
  if (QFile::exists(target)) {
    if (!QFile::remove(target)) return true;
  }
  if (QFile::copy(QStringLiteral(":/dll/SDK/") + name, target))
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
  return QFile::exists(target);
}

// Loads a catalogue for the locale from the bundle (":/translations/" +
// name + "_" + the locale's names + ".qm", Qt's search) into a heap copy.
bool LoadCatalogue(const QLocale& locale, const char* name, Catalogue* catalogue) {
  QTranslator found;
  if (!found.load(locale, QLatin1String(name), QStringLiteral("_"), QStringLiteral(":/translations"),
                  QStringLiteral(".qm")))
    return false;
  QFile file(found.filePath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  auto* bytes = new QByteArray(file.readAll());
  auto* translator = new QTranslator();
  if (!translator->load(reinterpret_cast<const uchar*>(bytes->constData()), bytes->size())) {
    delete translator;
    delete bytes;
    return false;
  }
  *catalogue = {translator, bytes};
  return true;
}

void RemoveCatalogues() {
  for (const Catalogue& catalogue : qAsConst(g_catalogues)) {
    QCoreApplication::removeTranslator(catalogue.translator);
    delete catalogue.translator;
    delete catalogue.bytes;
  }
  g_catalogues.clear();
  ++g_translationGeneration;
}

// What the last Done ends, once no call runs on the application object.
// Nothing of this library stays with Qt once the host may unload it: the
// catalogues go, and the next SetLocale loads them afresh.
void EndProcess() {
  RemoveCatalogues();
  delete g_localeSet;
  g_localeSet = nullptr;
  if (g_ownApplication != nullptr) {
    QCoreApplication::quit();
    delete g_ownApplication;
    g_ownApplication = nullptr;
  }
  delete g_startupCell;
  g_startupCell = nullptr;
}

}  // namespace

bool ZemvoSupport::Init(IAddInDefBase* connection) {
  return Guarded(false, [&] { return startUp(connection); });
}

ZemvoSupport::CallScope::CallScope(ZemvoSupport* component) noexcept : component_(component) {
  ++g_runningCalls;
  ++component_->runningCalls_;
}

ZemvoSupport::CallScope::~CallScope() {
  --g_runningCalls;
  --component_->runningCalls_;
  try {
    if (g_runningCalls == 0 && g_endDue) {
      g_endDue = false;
      EndProcess();
    }
    if (component_->runningCalls_ == 0 && component_->kitUnloadDue_) component_->unloadKitLibrary();
  } catch (...) {
  }
}

bool ZemvoSupport::startUp(IAddInDefBase* connection) {
  // A last Done made during a call that still runs has not ended the
  // process yet: this Init keeps it started up.
  g_endDue = false;
  if (g_startupCell == nullptr) {
    g_startupCell = new int(0);
    StartApplication(componentName_);
    // Catalogues that SetLocale loaded while no application object existed
    // (or into one that has since ended) go into this one, so the texts
    // follow the locale that is Qt's default.
    for (const Catalogue& catalogue : qAsConst(g_catalogues))
      QCoreApplication::installTranslator(catalogue.translator);
    ++g_translationGeneration;
  }
  ++g_componentCount;
  connection_ = connection;
  fillNameTables();

  frameworkFound_ = FrameworkInstalled();
  if (!frameworkFound_) return true;

  kitFolder_ = QCoreApplication::applicationDirPath() + QLatin1Char('/');

  kitFilesInstalled_ = true;
  if (!QFile::exists(kitFolder_ + QLatin1String(mpos::kKitMarkerFile))) {
    for (const char* name : mpos::kKitFileNames) {
      if (!InstallKitFile(kitFolder_, QLatin1String(name))) {
        kitFilesInstalled_ = false;
        return true;
      }
    }
    QFile marker(kitFolder_ + QLatin1String(mpos::kKitMarkerFile));
    marker.open(QIODevice::WriteOnly);
  }

  if (kitLibraryState_ == QLatin1String("load")) return true;
  if (kitLibraryState_.isEmpty()) loadKitLibrary();
  return true;
}

void ZemvoSupport::loadKitLibrary() {
  delete kitLibrary_;  // an earlier attempt that did not load
  kitLibrary_ = new QLibrary(kitFolder_ + QLatin1String(mpos::kKitBridgeFile), this);
  if (!mpos::KitBridge::Load(kitLibrary_)) return;
  kitLibraryState_ = QStringLiteral("load");
  mpos::KitBridge kit(kitLibrary_, nullptr);  // start-up calls answer nothing
  kit.SetPath(kitFolder_);
  kit.Init();
}

void ZemvoSupport::Done() {
  Guarded([&] { shutDown(); });
}

void ZemvoSupport::shutDown() {
  // Done only marks what is due: the running calls' scopes do it when they
  // return (this Done's own scope, when no other call runs), so that a Done
  // made from inside a call frees neither the application object nor the
  // kit library under that call.
  --g_componentCount;
  if (g_componentCount == 0 && g_startupCell != nullptr) g_endDue = true;
  if (kitLibraryState_ == QLatin1String("load")) kitUnloadDue_ = true;
}

void ZemvoSupport::unloadKitLibrary() {
  kitUnloadDue_ = false;
  if (kitLibraryState_ != QLatin1String("load")) return;
  mpos::KitBridge::Unload(kitLibrary_);
  kitLibraryState_ = QStringLiteral("unload");
}

void ZemvoSupport::SetLocale(const HostChar* localeText) {
  Guarded([&] { setLocale(localeText); });
}

void ZemvoSupport::setLocale(const HostChar* localeText) {
  const std::u16string name = mpos::LocaleName(localeText ? std::u16string(localeText) : std::u16string());
  const QLocale locale(mpos::TextOfUnits(name));
  if (g_localeSet != nullptr && locale == *g_localeSet) return;
  QLocale::setDefault(locale);
  if (g_localeSet == nullptr)
    g_localeSet = new QLocale(locale);
  else
    *g_localeSet = locale;

  RemoveCatalogues();
  if (locale.language() == QLocale::English) return;

  for (const char* name : {"qt", "Common", "mPosQuvo"}) {
    Catalogue catalogue;
    if (!LoadCatalogue(locale, name, &catalogue)) continue;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::installTranslator(catalogue.translator);
    g_catalogues.append(catalogue);
  }
  ++g_translationGeneration;
}

int ZemvoSupport::translationGeneration() { return g_translationGeneration; }
