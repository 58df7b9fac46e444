// The in-process server through its exports, as a host or a registration
// tool reaches it: class objects, unloading, self-registration into the
// registry stand-in and the type description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "com_library.h"
#include "com_test_support.h"
#include "paths.h"
#include "registry_store.h"

namespace mposcom::testing {
namespace {

// The prefix that Read and the key checks put before every key.
const char kClassesRoot[] = "HKEY_CLASSES_ROOT\\";

// A value that cannot be read gives the text <missing>, so a failed check shows it next to the
// expected value.
std::string Read(const host::RegistryStore& registry, const std::string& key, const std::string& name = "") {
  std::string value;
  return registry.ReadValue(kClassesRoot + key, name, &value) ? value : "<missing>";
}

// Loads the file again, so it shows what the server wrote since the last load.
host::RegistryStore LoadRegistry() {
  host::RegistryStore registry(RegistryPath());
  EXPECT_TRUE(registry.Load());
  return registry;
}

// The expected server path is resolved the same way the stored path is compared; if realpath
// fails, the given path is used as it is.
std::string RealPath(const char* path) {
  char resolved[4096];
  return realpath(path, resolved) ? resolved : path;
}

TEST(ComServer, ExportsCreateTheClassAndRefuseOthers) {
  const ServerExports& dll = Exports();
  ASSERT_NE(dll.getClassObject, nullptr);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(dll.getClassObject(kClassId, IID_IClassFactory, factory.out()), S_OK);
  // A non-null start value shows that a refused class sets the output pointer to null.
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(dll.getClassObject(IID_IInitDone, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(dll.getClassObject(kClassId, IID_IClassFactory, nullptr), E_POINTER);

  // A held factory counts as a reference to the library.
  EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "a factory is held";
  {
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.out()), S_OK);
    ComPtr<IInitDone> initDone;
    ComPtr<ILanguageExtender> extender;
    ComPtr<ILocale> locale;
    EXPECT_EQ(object->QueryInterface(IID_IInitDone, initDone.out()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_ILanguageExtender, extender.out()), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_ILocale, locale.out()), S_OK);
    ComPtr<IUnknown> link;
    EXPECT_EQ(object->QueryInterface(IID_IPropertyLink, link.out()), E_NOINTERFACE);
    // With the factory gone, only the live object keeps the library.
    factory.reset();
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "an object is alive";
    // Before this AddRef the count is 4: one from CreateInstance and one from each of the three
    // successful queries.
    EXPECT_EQ(object->AddRef(), 5u);
    EXPECT_EQ(object->Release(), 4u);
  }
  // Leaving the block released every ComPtr inside it.
  EXPECT_EQ(dll.canUnloadNow(), S_OK) << "every reference went back";

  // Asked for IUnknown, the library still hands out the factory, which then answers IClassFactory.
  ASSERT_EQ(dll.getClassObject(kClassId, IID_IUnknown, factory.out()), S_OK);
  ComPtr<IClassFactory> asFactory;
  ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, asFactory.out()), S_OK);
  // The lock outlives both pointers to the factory that took it.
  EXPECT_EQ(asFactory->LockServer(1), S_OK);
  asFactory.reset();
  factory.reset();
  EXPECT_EQ(dll.canUnloadNow(), S_FALSE) << "a server lock keeps the library";
  ASSERT_EQ(dll.getClassObject(kClassId, IID_IClassFactory, asFactory.out()), S_OK);
  // LockServer(0) on a new factory undoes the lock taken through an earlier one, so the lock count
  // belongs to the library, not to one factory.
  EXPECT_EQ(asFactory->LockServer(0), S_OK);
  asFactory.reset();
  EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

TEST(ComServer, RegistrationWritesTheClassAndTheAddInIdentifier) {
  const ServerExports& dll = Exports();
  // Writes into the registry file that this process set up before any test ran.
  ASSERT_EQ(dll.registerServer(), S_OK);
  host::RegistryStore registry = LoadRegistry();
  const std::string clsid = std::string("CLSID\\") + kClassIdText;
  EXPECT_EQ(Read(registry, "AddIn.mPosQuvo"), "mPosQuvo");
  EXPECT_EQ(Read(registry, "AddIn.mPosQuvo\\Clsid"), kClassIdText);
  EXPECT_EQ(Read(registry, clsid), "Com Class");
  // The stored path must be the library's resolved path.
  EXPECT_EQ(Read(registry, clsid + "\\InprocServer32"), RealPath(LibraryPath()));
  EXPECT_EQ(Read(registry, clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Read(registry, clsid + "\\ProgID"), "mPosQuvoX64.Com.1");
  EXPECT_EQ(Read(registry, clsid + "\\TypeLib"), "{D7C504F6-4208-48DD-8B5A-ABD6D083CCD8}");
  EXPECT_EQ(Read(registry, clsid + "\\Version"), "1.59");
  EXPECT_EQ(Read(registry, "mPosQuvoX64.Com\\CLSID"), kClassIdText);
  EXPECT_EQ(Read(registry, "Interface\\{F34F3D1C-D1CA-4973-9143-4375AA8F6BD2}"), "ICom");
  EXPECT_EQ(Read(registry, "TypeLib\\{D7C504F6-4208-48DD-8B5A-ABD6D083CCD8}\\1.59"),
            "mPosQuvoX64 1.59 Type Library");
  EXPECT_EQ(Read(registry, "AppID\\{1CB9C5E6-06F4-42DF-B255-8AB42088C3E8}"), "mPosQuvoX64");

  // Unregistration must then remove the class, the ProgIDs, the interface, the type library and
  // the AppID keys.
  ASSERT_EQ(dll.unregisterServer(), S_OK);
  registry = LoadRegistry();
  for (const std::string& key : {clsid, std::string("mPosQuvoX64.Com"), std::string("mPosQuvoX64.Com.1"),
                                std::string("Interface\\{F34F3D1C-D1CA-4973-9143-4375AA8F6BD2}"),
                                std::string("TypeLib\\{D7C504F6-4208-48DD-8B5A-ABD6D083CCD8}"),
                                std::string("AppID\\{1CB9C5E6-06F4-42DF-B255-8AB42088C3E8}")}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(registry.HasKey(kClassesRoot + key)) << "unregistration removes what registration wrote";
  }
  EXPECT_EQ(Read(registry, "AddIn.mPosQuvo"), "mPosQuvo") << "the add-in identifier stays";
  EXPECT_EQ(Read(registry, "AddIn.mPosQuvo\\Clsid"), kClassIdText);
  std::string version;
  // A .NET key set up for the process must remain.
  EXPECT_TRUE(registry.ReadValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full",
                                 "Version", &version))
      << "keys of others are left alone";
  // Registers again, so later tests that find the class through the registry still can.
  ASSERT_EQ(dll.registerServer(), S_OK);
}

// Run only as the child process of the next test: sets up the factory of a
// fresh process, as a host's first request for the class does.
TEST(ComServerChild, DISABLED_FirstRequestOfAProcess) {
  ComPtr<IClassFactory> factory;
  // The factory request alone is what the parent test then checks the child's registry file for.
  ASSERT_EQ(Exports().getClassObject(kClassId, IID_IClassFactory, factory.out()), S_OK);
}

TEST(ComServer, EveryNewProcessWritesTheAddInIdentifierAgain) {
  // Two runs, each into a new registry file, show that every fresh process writes the identifier,
  // not just the first.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string file = NewFolder("second-process") + "/registry.txt";
    // ZEMVO_REGISTRY points the child at its own file, MPOSCOM_CHILD=1 marks it as the child, and
    // the filter runs only the disabled child test.
    const std::string command = "MPOSCOM_CHILD=1 ZEMVO_REGISTRY='" + file + "' '" + hostcli::ExecutableFolder() +
                                "mposcom_tests' --gtest_also_run_disabled_tests"
                                " --gtest_filter=ComServerChild.* > /dev/null";
    // An exit status of zero means the child's test passed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    host::RegistryStore registry(file);
    ASSERT_TRUE(registry.Load());
    EXPECT_EQ(Read(registry, "AddIn.mPosQuvo"), "mPosQuvo");
    EXPECT_EQ(Read(registry, "AddIn.mPosQuvo\\Clsid"), kClassIdText);
    // Only the add-in identifier is written; no CLSID tree appears.
    EXPECT_FALSE(registry.HasKey(std::string(kClassesRoot) + "CLSID")) << "a class request registers nothing else";
  }
}

TEST(ComServer, WithoutARegistryTheWritesSimplyDoNotHappen) {
  // The child runs in a folder of its own, beside this process's registry
  // file: afterwards the folder is as empty as before and the registry file
  // unchanged, so nothing was written anywhere a registry could be.
  const std::string folder = NewFolder("no-registry");
  const std::string before = ReadFile(RegistryPath());
  // The child starts in the empty folder, so a file made at a relative path would appear there;
  // env -u removes ZEMVO_REGISTRY for the child.
  const std::string command = "cd '" + folder + "' && env -u ZEMVO_REGISTRY MPOSCOM_CHILD=1 '" +
                              hostcli::ExecutableFolder() +
                              "mposcom_tests' --gtest_also_run_disabled_tests"
                              " --gtest_filter=ComServerChild.* > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << "the class is still served";
  // This process's registry file must also be untouched by the child.
  EXPECT_EQ(ReadFile(RegistryPath()), before);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no registry file of any name was made";
}

TEST(ComServer, DumpIdlWritesTheTypeDescription) {
  const ServerExports& dll = Exports();
  ASSERT_NE(dll.dumpIdl, nullptr);
  const std::string file = NewFolder("idl") + "/mPosQuvoX64.idl";
  // A null version means the library's own version.
  ASSERT_EQ(dll.dumpIdl(file.c_str(), nullptr), S_OK);
  const std::string idl = ReadFile(file);
  // Looks for the type library's and the class's uuids, the version and lcid, the struct and enum
  // declarations with sample values, and the dispinterface and coclass.
  for (const char* part : {"uuid(D7C504F6-4208-48DD-8B5A-ABD6D083CCD8)", "version(1.59)", "lcid(0x0409)",
                           "library mPosQuvoX64Lib", "struct QRect", "struct QSize", "struct QPoint",
                           "enum MousePointer", "ArrowCursor\t= 0", "enum FocusPolicy", "StrongFocus\t= 11",
                           "uuid(F34F3D1C-D1CA-4973-9143-4375AA8F6BD2)", "dispinterface ICom",
                           "uuid(0B73D30E-B95D-4B66-909A-0949746EB110)", "coclass Com",
                           "[default] dispinterface ICom;"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(idl.find(part), std::string::npos) << idl;
  }
  // The library's own version is also accepted when it is given explicitly.
  EXPECT_EQ(dll.dumpIdl(file.c_str(), "1.59"), S_OK);
  EXPECT_EQ(dll.dumpIdl(file.c_str(), "2.0"), E_INVALIDARG) << "only the library's own version";
  EXPECT_EQ(dll.dumpIdl(nullptr, nullptr), E_INVALIDARG);
  // A path that cannot be written gives E_FAIL, not E_INVALIDARG.
  EXPECT_EQ(dll.dumpIdl("/nonexistent-folder/x.idl", nullptr), E_FAIL);
}

}  // namespace
}  // namespace mposcom::testing
