// The stand-in host's COM path against a small COM add-in: registration and
// creation from the programmatic identifier, the connection's parts, calls
// over safe arrays, and the error paths.
#include "com_component.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "paths.h"
#include "test_library.h"
#if !defined(_WIN32)
#include "registry_store.h"
#endif

namespace hostcli {
namespace {

// The server library sits next to the test executable, and LibraryFileName builds its file name
// for the current platform.
std::string ServerPath() { return ExecutableFolder() + LibraryFileName("testcomserver"); }

class ComPath : public ::testing::Test {
 protected:
  // Outside Windows the registry is the file named by ZEMVO_REGISTRY. Removing that file first
  // gives each test an empty registry, so a registration left by an earlier test cannot make a
  // creation succeed.
  void SetUp() override {
#if !defined(_WIN32)
    registry_ = std::string(::testing::TempDir()) + "hostcli_com_registry.txt";
    std::remove(registry_.c_str());
    setenv("ZEMVO_REGISTRY", registry_.c_str(), 1);
#endif
  }
  // Removing the file and unsetting the variable keeps later tests, such as the script test that
  // needs the variable unset, from seeing this registry.
  void TearDown() override {
#if !defined(_WIN32)
    std::remove(registry_.c_str());
    unsetenv("ZEMVO_REGISTRY");
#endif
  }
  std::string registry_;
};

TEST_F(ComPath, CreatesFromProgIdAndDrivesTheAddIn) {
  std::string error;
  auto addIn = OpenComAddIn(ServerPath(), u"AddIn.HostTestCom", &error);
  ASSERT_TRUE(addIn) << error;
  EXPECT_TRUE(addIn->Init());
  // During Init the add-in asked the connection for an event queue depth exactly once, with 100.
  EXPECT_EQ(addIn->connection().queueDepths, std::vector<LONG>{100});
  ASSERT_EQ(addIn->connection().errors.size(), 1u) << "IErrorLog reached";
  EXPECT_EQ(addIn->connection().errors[0].code, 1002);
  EXPECT_EQ(addIn->connection().errors[0].description, u"started");
  // Zero means the add-in released every reference it took on the connection during Init.
  EXPECT_EQ(addIn->connection().references(), 0) << "what Init took from the connection it gave back";
  EXPECT_EQ(addIn->Info(), "2000");
  EXPECT_EQ(addIn->ExtensionName(), u"HostTestCom");
  EXPECT_EQ(addIn->FindMethod(u"Эхо"), 0);
  EXPECT_EQ(addIn->FindProp(u"Nope"), -1);
  // FindProp's miss leaves the last COM result at S_FALSE rather than a failure code.
  EXPECT_EQ(addIn->lastResult(), S_FALSE);

  // The integer is sent as a two-byte variant type, to check that the type survives the safe array
  // in both directions.
  Value shortInt = Value::Int(5);
  shortInt.rawType = VT_I2;
  CallOutcome out = addIn->Call(u"Echo", {shortInt, Value::Empty()});
  ASSERT_TRUE(out.called);
  EXPECT_EQ(out.result, Value::Bool(true));
  // A true result is carried as VARIANT_TRUE, which is -1, not 1.
  EXPECT_EQ(out.result.integer, VARIANT_TRUE);
  ASSERT_EQ(out.params.size(), 2u);
  // Echo writes its first argument back into the second parameter, so both the value and VT_I2
  // must come back unchanged.
  EXPECT_EQ(out.params[1], Value::Int(5));
  EXPECT_EQ(out.params[1].rawType, VT_I2);
  out = addIn->Call(u"Echo", {Value::Text(u"Оплата"), Value::Empty()});
  EXPECT_EQ(out.params[1], Value::Text(u"Оплата"));

  EXPECT_TRUE(addIn->SetPropVal(0, Value::Int(12)));
  Value v;
  EXPECT_TRUE(addIn->GetPropVal(0, &v));
  EXPECT_EQ(v, Value::Int(12));
  addIn->Done();
}

TEST_F(ComPath, ConnectionWithoutErrorLogIsNoFailure) {
  std::string error;
  auto addIn = OpenComAddIn(ServerPath(), u"AddIn.HostTestCom", &error, /*offersErrorLog=*/false);
  ASSERT_TRUE(addIn) << error;
  EXPECT_TRUE(addIn->Init());
  EXPECT_TRUE(addIn->connection().errors.empty());
}

TEST_F(ComPath, ErrorsAreNamed) {
  std::string error;
  // Each failure names its own cause: an unknown programmatic identifier, a library without the
  // registration export, and a file that does not load.
  EXPECT_EQ(OpenComComponent(ServerPath(), u"AddIn.NoSuchThing", &error), nullptr);
  EXPECT_NE(error.find("no COM class is registered as 'AddIn.NoSuchThing'"), std::string::npos) << error;
  EXPECT_EQ(OpenComComponent(NoExportsPath(), u"AddIn.HostTestCom", &error), nullptr);
  EXPECT_NE(error.find("lacks the export DllRegisterServer"), std::string::npos) << error;
  EXPECT_EQ(OpenComComponent(ExecutableFolder() + "missing.bin", u"AddIn.HostTestCom", &error), nullptr);
  EXPECT_NE(error.find("cannot load library"), std::string::npos) << error;
}

TEST_F(ComPath, UnregisteredServerCannotBeCreatedFromItsIdentifier) {
  std::string error;
  // Opening registers the server. Unregistering must then remove the identifier from whichever
  // registry this platform uses.
  ASSERT_TRUE(OpenComAddIn(ServerPath(), u"AddIn.HostTestCom", &error)) << error;
  ASSERT_TRUE(UnregisterComServer(ServerPath(), &error)) << error;
#if defined(_WIN32)
  CLSID clsid;
  EXPECT_TRUE(FAILED(CLSIDFromProgID(L"AddIn.HostTestCom", &clsid)));
#else
  // RegistryStore reads the same registry that the fixture pointed ZEMVO_REGISTRY at.
  host::RegistryStore registry;
  ASSERT_TRUE(registry.Load());
  EXPECT_FALSE(registry.HasKey("HKEY_CLASSES_ROOT\\AddIn.HostTestCom"));
#endif
}

}  // namespace
}  // namespace hostcli
