// Start-up inside the host process: the exports, the application object
// shared by the components of a process, the .NET Framework test, the kit
// files written next to the executable, loading the kit library, locales.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "driver_fixture.h"
#include "kit_bridge.h"

namespace mpos_test {
namespace {

using hostcli::CallOutcome;


std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class StartupTest : public DriverTest {};

TEST_F(StartupTest, ExportsCreateOnlyTheExactClass) {
  hostcli::NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(MPOS_LIBRARY, &error)) << error;
  const HostChar* names = library.GetClassNames();
  EXPECT_EQ(host::TextOf(names), u"mPosQuvo");
  EXPECT_EQ(library.GetClassNames(), names);  // built once

  IComponentBase* component = reinterpret_cast<IComponentBase*>(0x1);
  EXPECT_EQ(library.GetClassObject(u"mPosQuvo", &component), 0);  // out already set
  EXPECT_EQ(component, reinterpret_cast<IComponentBase*>(0x1));
  component = nullptr;
  EXPECT_EQ(library.GetClassObject(u"mposquvo", &component), 0);
  EXPECT_EQ(component, nullptr);
  const HostLong created = library.GetClassObject(u"mPosQuvo", &component);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(created, static_cast<HostLong>(reinterpret_cast<intptr_t>(component)));
  EXPECT_EQ(library.DestroyObject(&component), 0);
  EXPECT_EQ(component, nullptr);
  EXPECT_EQ(library.DestroyObject(&component), -1);
}

TEST_F(StartupTest, KitFilesAreWrittenOnceWithTheMarker) {
  RemoveKitFiles();
  auto c = Open();
  for (const char* name : mpos::kKitFileNames) {
    SCOPED_TRACE(name);
    const std::string path = KitFolder() + name;
    ASSERT_TRUE(Exists(path));
    const std::string source = std::string(name) == "PexoWrapperX64.dll"
                                   ? std::string(MPOS_KIT_LIBRARY)
                                   : std::string(MPOS_BUNDLE_DIR) + "/" + name;
    EXPECT_EQ(ReadFile(path), ReadFile(source));
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  EXPECT_TRUE(Exists(KitFolder() + "ResVersion155.txt"));
  EXPECT_EQ(ReadFile(KitFolder() + "ResVersion155.txt"), "");
  // The kit was loaded from there and told its folder.
  const std::vector<std::string> log = TakeLog();
  ASSERT_EQ(CallsOf(log, "SetPath").size(), 1u);
  // The count is of UTF-16 units with the terminating zero, not of the
  // folder's UTF-8 bytes (they differ under a folder named in Cyrillic).
  const std::string folder = KitFolder();
  EXPECT_EQ(CallsOf(log, "SetPath")[0], "SetPath folder=\"" + folder + "\" count=" +
                                            std::to_string(hostcli::FromUtf8(folder).size() + 1));
  EXPECT_EQ(CallsOf(log, "Init").size(), 1u);
  c.reset();

  // With the marker present nothing is written, even for a missing file.
  std::remove((KitFolder() + "Pexo.Ui.dll").c_str());
  std::ofstream(KitFolder() + "Pexo.Core.dll") << "changed";
  c = Open();
  EXPECT_FALSE(Exists(KitFolder() + "Pexo.Ui.dll"));
  EXPECT_EQ(ReadFile(KitFolder() + "Pexo.Core.dll"), "changed");
  c.reset();

  // Without the marker every file is written again.
  std::remove((KitFolder() + "ResVersion155.txt").c_str());
  c = Open();
  EXPECT_TRUE(Exists(KitFolder() + "Pexo.Ui.dll"));
  EXPECT_EQ(ReadFile(KitFolder() + "Pexo.Core.dll"), ReadFile(std::string(MPOS_BUNDLE_DIR) + "/Pexo.Core.dll"));
}

TEST_F(StartupTest, KitFileThatCannotBeDeletedCountsAsInstalled) {
  // On Linux a file in use can still be deleted; what cannot be is a
  // non-empty folder of the file's name, which stands for it here.
  RemoveKitFiles();
  const std::string held = KitFolder() + "Pexo.Ui.dll";
  ASSERT_EQ(mkdir(held.c_str(), 0755), 0);
  std::ofstream(held + "/in-use") << "held";
  auto c = Open();
  EXPECT_TRUE(Exists(held + "/in-use")) << "not replaced";
  EXPECT_TRUE(Exists(KitFolder() + "ResVersion155.txt"));
  EXPECT_TRUE(Exists(KitFolder() + "PexoWrapperX64.dll"));
  EXPECT_EQ(OpenDevice(*c).size(), 38u) << "the kit counts as installed";
  c.reset();
  std::remove((held + "/in-use").c_str());
  rmdir(held.c_str());
  RemoveKitFiles();
}

TEST_F(StartupTest, WithoutTheFrameworkNothingIsWritten) {
  struct Case {
    const char* name;
    std::string version;
  } cases[] = {{"no registry", ""}, {"version 4.0", "4.0.30319"}, {"not installed", "4.8.1"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RemoveKitFiles();
    if (k.version.empty())
      RemoveRegistry();
    else
      WriteFramework(k.version, k.version == "4.8.1" ? "0" : "1");
    auto c = Open();
    EXPECT_FALSE(Exists(KitFolder() + "ResVersion155.txt"));
    EXPECT_FALSE(Exists(KitFolder() + "PexoWrapperX64.dll"));
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_FALSE(CallOk(*c, "GetParameters", {T("")}));
    EXPECT_EQ(LastError(*c), std::make_pair(100, std::string("Install dotNet Framework v4.0 or higher!")));
    // What needs no kit still answers.
    EXPECT_EQ(U8(CallFull(*c, "GetVersion").result.text), "1.5.9");
    EXPECT_TRUE(CallOk(*c, "GetDescription", {T(""), T(""), T(""), Value::Int(0), Value::Bool(false),
                                               Value::Bool(false), T("")}));
    EXPECT_FALSE(CallOk(*c, "PrintSlipOnTerminal"));
    EXPECT_EQ(LastError(*c).first, 0);
    setenv("ZEMVO_REGISTRY", (folder_ + "/registry.ini").c_str(), 1);
  }
}

TEST_F(StartupTest, FrameworkKeysOfEitherShape) {
  // A version key of its own (v4.5) or its Client/Full subkeys (v4\Full).
  std::ofstream(folder_ + "/registry.ini", std::ios::trunc)
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5]\n"
      << "Version=3.5.30729\nInstall=1\n"
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4.5]\n"
      << "Version=4.5.51209\nInstall=1\n";
  auto c = Open();
  EXPECT_TRUE(CallOk(*c, "GetParameters", {T("")}));
  c.reset();
  std::ofstream(folder_ + "/registry.ini", std::ios::trunc)
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\client]\n"
      << "Version=4.8.04084\nInstall=1\n";
  c = Open();
  EXPECT_TRUE(CallOk(*c, "GetParameters", {T("")}));
}

TEST_F(StartupTest, KitFileThatCannotBeWrittenFailsWith110AndIsTriedAgain) {
  RemoveKitFiles();
  // Files larger than a few bytes cannot be written (this works for root too).
  struct rlimit previous;
  getrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = previous;
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto c = Open();
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_FALSE(Exists(KitFolder() + "ResVersion155.txt"));
  EXPECT_FALSE(CallOk(*c, "Open", {T("")}));
  EXPECT_EQ(LastError(*c), std::make_pair(110, std::string("Required libraries isn't installed!")));
  EXPECT_FALSE(CallOk(*c, "GetParameters", {T("")}));  // needs the kit files too
  EXPECT_EQ(LastError(*c).first, 110);
  c.reset();

  c = Open();
  EXPECT_TRUE(Exists(KitFolder() + "ResVersion155.txt"));
  const std::string device = OpenDevice(*c);
  EXPECT_EQ(device.size(), 38u);
}

TEST_F(StartupTest, KitLibraryThatDoesNotLoadFailsWith120) {
  RemoveKitFiles();
  Open().reset();  // writes the files and the marker
  // A new file (the loaded library's file may still be mapped).
  std::remove((KitFolder() + "PexoWrapperX64.dll").c_str());
  std::ofstream(KitFolder() + "PexoWrapperX64.dll", std::ios::trunc) << "not a library";
  auto c = Open();
  Configure(*c);
  EXPECT_FALSE(CallOk(*c, "Open", {T("")}));
  EXPECT_EQ(LastError(*c), std::make_pair(120, std::string("PexoPro library isn't loaded!")));
  EXPECT_FALSE(CallOk(*c, "DeviceTest", {T(""), T("")}));
  EXPECT_EQ(LastError(*c).first, 120);
  c.reset();
  RemoveKitFiles();
}

TEST_F(StartupTest, ComponentsShareOneApplicationObject) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  auto first = Open();
  QCoreApplication* app = QCoreApplication::instance();
  ASSERT_NE(app, nullptr);
  EXPECT_NE(qobject_cast<QApplication*>(app), nullptr);
  EXPECT_EQ(QCoreApplication::organizationName(), "Zevoziza");
  EXPECT_EQ(QCoreApplication::organizationDomain(), "ru");
  EXPECT_EQ(QCoreApplication::applicationName(), "mPosQuvo");
  auto second = Open();
  EXPECT_EQ(QCoreApplication::instance(), app);
  // Each component loads the kit and calls its SetPath and Init.
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(CallsOf(log, "SetPath").size(), 2u);
  EXPECT_EQ(CallsOf(log, "Init").size(), 2u);

  const std::string device = OpenDevice(*second);
  first->Done();
  EXPECT_EQ(QCoreApplication::instance(), app);
  // The second component still works with its own kit library.
  EXPECT_TRUE(CallOk(*second, "Close", {T(device)}));
  second->Done();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  // After Done the kit is unloaded.
  EXPECT_FALSE(CallOk(*second, "Open", {T("")}));
  EXPECT_EQ(LastError(*second).first, 120);

  // The next Init starts the process up again.
  auto third = Open();
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  third.reset();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(StartupTest, InitTwiceCountsTwice) {
  auto c = Open();
  EXPECT_TRUE(c->Init());
  c->raw()->Done();
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  c->Done();  // the second Done, through the stand-in so it is not repeated
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(StartupTest, HostsOwnApplicationObjectIsKept) {
  int argc = 0;
  auto* app = new QApplication(argc, nullptr);
  QCoreApplication::setApplicationName("HostApplication");
  {
    auto c = Open();
    EXPECT_EQ(QCoreApplication::instance(), app);
    EXPECT_EQ(QCoreApplication::applicationName(), "mPosQuvo");
    EXPECT_EQ(QCoreApplication::organizationName(), "Zevoziza");
  }
  EXPECT_EQ(QCoreApplication::instance(), app);
  delete app;
}

TEST_F(StartupTest, LocaleSwitchesTheTexts) {
  auto c = Open();
  auto error400 = [&] {
    CallOk(*c, "DoAdditionalAction", {T("x")});
    return LastError(*c).second;
  };
  const std::string english = "No valid additional actions!";
  const std::string russian = "Нет доступных дополнительных действий!";
  struct Step {
    const char16_t* locale;
    std::string text;
  } steps[] = {
      {u"en_US", english}, {u"rus", russian},  {u"ru_RU", russian}, {u"en_US", english},
      {u"ru_ru", russian}, {u"de_DE", english}, {u"rus_RU", russian}, {u"en", english},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(U8(s.locale));
    c->SetLocale(s.locale);
    EXPECT_EQ(error400(), s.text);
  }
  // The cut word and the captions follow the catalogue as well.
  c->SetLocale(u"ru_RU");
  const std::string xml = U8(CallFull(*c, "GetParameters", {T("")}).params[0].text);
  EXPECT_NE(xml.find("Caption=\"Параметры подключения\""), std::string::npos);
  EXPECT_NE(xml.find("Caption=\"Имя СОМ-порта\""), std::string::npos);
  CallOutcome d = CallFull(*c, "GetDescription", {T(""), T(""), T(""), Value::Int(0),
                                                   Value::Bool(false), Value::Bool(false), T("")});
  EXPECT_EQ(U8(d.params[1].text), "Поддержка mPosQuvo эквайринга");
  EXPECT_EQ(U8(d.params[2].text), "ЭквайринговыйТерминал");
  c->SetLocale(u"en_US");
}

TEST_F(StartupTest, LocaleSetBeforeTheFirstInitHoldsAfterIt) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  auto c = Open(false);
  c->SetLocale(u"ru_RU");
  ASSERT_TRUE(c->Init());
  CallOk(*c, "DoAdditionalAction", {T("x")});
  EXPECT_EQ(LastError(*c).second, "Нет доступных дополнительных действий!");
  c->SetLocale(u"ru_RU");  // the same again changes nothing
  CallOk(*c, "DoAdditionalAction", {T("x")});
  EXPECT_EQ(LastError(*c).second, "Нет доступных дополнительных действий!");
  c->SetLocale(u"en_US");
}

}  // namespace
}  // namespace mpos_test
