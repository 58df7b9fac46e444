// Shared set-up of the driver tests (see driver_fixture.h).
#include "driver_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit_bridge.h"
#include "paths.h"
#include "value.h"

namespace mpos_test {
namespace {


// The driver stays loaded for the whole test program, as in a host that
// keeps it: its process-wide state lives from test to test.
void KeepDriverLoaded() {
  // The static lambda runs once per process; the handle is never closed, so the driver's
  // process-wide state lasts across tests.
  static void* handle = [] {
    // The kit of an earlier build is not used: the first Init writes this one.
    DriverTest::RemoveKitFiles();
    // Kit files from an earlier run are removed before loading, so the first Init writes them
    // afresh.
    return dlopen(MPOS_LIBRARY, RTLD_NOW);
  }();
  // If dlopen failed, the handle stays null and every later test fails here with the loader's
  // message.
  ASSERT_NE(handle, nullptr) << dlerror();
}

}  // namespace

std::string U8(const std::u16string& text) { return hostcli::ToUtf8(text); }
Value T(const std::string& utf8) { return Value::Text(hostcli::FromUtf8(utf8)); }

// Loads the driver first, then creates this test's folder, points the three environment variables
// into it (overwriting the previous test's), and writes a default framework version and an empty
// scenario.
void DriverTest::SetUp() {
  KeepDriverLoaded();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder actually created.
  char pattern[] = "/tmp/mpos-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  setenv("ZEMVO_REGISTRY", (folder_ + "/registry.ini").c_str(), 1);
  setenv("PEXO_SCENARIO", (folder_ + "/scenario.txt").c_str(), 1);
  setenv("PEXO_LOG", (folder_ + "/kit.log").c_str(), 1);
  WriteFramework("4.8.04084");
  WriteScenario("");
}

void DriverTest::TearDown() {
  // Skipped when SetUp failed before the folder was made.
  if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
}

// A failed open is recorded and null is returned; Init runs only on a component that exists and
// only when asked.
std::unique_ptr<hostcli::NativeComponent> DriverTest::Open(bool init) {
  std::string error;
  auto c = hostcli::NativeComponent::Open(MPOS_LIBRARY, u"mPosQuvo", &error);
  EXPECT_NE(c, nullptr) << error;
  if (c && init) {
    EXPECT_TRUE(c->Init());
  }
  return c;
}

void DriverTest::WriteFramework(const std::string& version, const std::string& install) {
  // Truncates, so each call replaces the whole key with one version and install value.
  std::ofstream out(folder_ + "/registry.ini", std::ios::trunc);
  out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
      << "Version=" << version << "\nInstall=" << install << "\n";
}

// Also unsets the variable, so the driver is not given a registry path at all.
void DriverTest::RemoveRegistry() { std::remove((folder_ + "/registry.ini").c_str()); unsetenv("ZEMVO_REGISTRY"); }

void DriverTest::WriteScenario(const std::string& text) {
  std::ofstream out(folder_ + "/scenario.txt", std::ios::trunc);
  out << text;
}

std::vector<std::string> DriverTest::TakeLog() {
  std::vector<std::string> lines;
  {
    // The inner scope closes the file before removal; afterwards only lines logged later are
    // returned.
    std::ifstream in(folder_ + "/kit.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::remove((folder_ + "/kit.log").c_str());
  return lines;
}

std::vector<std::string> DriverTest::CallsOf(const std::vector<std::string>& log, const std::string& name) {
  std::vector<std::string> calls;
  for (const std::string& line : log)
    if (line == name || line.rfind(name + " ", 0) == 0) calls.push_back(line);
  return calls;
}

std::string DriverTest::KitFolder() { return hostcli::ExecutableFolder(); }

void DriverTest::RemoveKitFiles() {
  // Files that do not exist are ignored; std::remove only returns an error for them.
  for (const char* name : mpos::kKitFileNames) std::remove((KitFolder() + name).c_str());
  std::remove((KitFolder() + mpos::kKitMarkerFile).c_str());
}

void DriverTest::Configure(hostcli::Component& c) {
  // The first setting that fails ends Configure through the assertion.
  ASSERT_TRUE(CallOk(c, "SetParameter", {T("Email"), T("cashier@shop.example")}));
  ASSERT_TRUE(CallOk(c, "SetParameter", {T("Password"), T("s3cret-Pass")}));
  ASSERT_TRUE(CallOk(c, "SetParameter", {T("ReaderType"), T("R42")}));
  ASSERT_TRUE(CallOk(c, "SetParameter", {T("COMPortName"), T("/dev/ttyUSB0")}));
}

std::string DriverTest::OpenDevice(hostcli::Component& c) {
  Configure(c);
  hostcli::CallOutcome out = CallFull(c, "Open", {T("")});
  EXPECT_TRUE(out.result.boolean) << LastError(c).second;
  // Open writes the device ID into its only parameter; an empty string is returned if nothing came
  // back.
  return out.params.empty() ? std::string() : U8(out.params[0].text);
}

hostcli::CallOutcome CallFull(hostcli::Component& c, const std::string& method,
                              const std::vector<Value>& args) {
  hostcli::CallOutcome out = c.Call(hostcli::FromUtf8(method), args);
  EXPECT_TRUE(out.called) << method;
  return out;
}

bool CallOk(hostcli::Component& c, const std::string& method, const std::vector<Value>& args) {
  const hostcli::CallOutcome out = CallFull(c, method, args);
  // Expects a boolean result and returns it; a missing call is already flagged by CallFull.
  EXPECT_EQ(out.result.kind, Value::Kind::Bool) << method;
  return out.result.boolean;
}

std::pair<int, std::string> LastError(hostcli::Component& c) {
  const hostcli::CallOutcome out = c.Call(u"GetLastError", {T("")});
  // The result's integer is the error code and parameter 0 its text.
  return {static_cast<int>(out.result.integer), out.params.empty() ? "" : U8(out.params[0].text)};
}

std::vector<Value> CardArgs(const std::string& deviceId, double amount, const std::string& rrn) {
  // Amount goes third as a float and the RRN fifth; the other texts stay empty.
  return {T(deviceId), T(""), Value::Float(amount), T(""), T(rrn), T(""), T("")};
}

}  // namespace mpos_test
