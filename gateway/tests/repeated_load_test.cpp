// A host that runs many operations, each of which loads and unloads the
// authorisation module (here the holvexssl.dll stand-in): the host process
// runs them all and ends normally, whatever the module takes from the
// process while it is loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "gateway_fixture.h"
#include "script_process.h"
#include "tls_slots_kept.h"

namespace gateway_test {
namespace {

// 2 000 operations: twice what a process's thread-local slots would allow
// if every load kept one. Long enough for a 32-bit hostcli under qemu.
constexpr int kOperations = 2000;
constexpr uint32_t kChildTimeoutMs = 540000;

size_t Count(const std::vector<std::string>& names, const std::string& name) {
  size_t n = 0;
  for (const std::string& each : names) n += each == name;
  return n;
}

TEST_F(GatewayTest, TwoThousandOperationsThatEachLoadTheModule) {
  std::string script =
      "load HolvexNativeAPIZemvo CHolvexNative\n"
      "init\n"
      "call SetParameter \"DllFileName\" " + hostcli::QuotedScriptText(StandInPath()) + "\n" +
      "call SetParameter \"CfgFileName\" " + hostcli::QuotedScriptText(ConfigPath()) + "\n";
  // Each DeviceTest loads a module of its own and unloads it again.
  for (int i = 0; i < kOperations; ++i) script += "call DeviceTest \"\" \"\"\n";
  script += "done\necho all operations ran\n";
  const hostcli::ScriptProcess run = hostcli::RunScriptProcess(script, kChildTimeoutMs);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.ended) << "the host process did not end in time";
  const size_t tail = run.output.size() > 2000 ? run.output.size() - 2000 : 0;
  EXPECT_EQ(run.exitCode, 0u) << run.output.substr(tail);
  EXPECT_NE(run.output.find("all operations ran"), std::string::npos) << run.output.substr(tail);
  const std::vector<std::string> calls = CallNames();
  EXPECT_EQ(Count(calls, "load"), static_cast<size_t>(kOperations));
  EXPECT_EQ(Count(calls, "unload"), static_cast<size_t>(kOperations));
  EXPECT_EQ(Requests(), std::vector<std::string>(kOperations, "1 24"));
}

// The host creates the component for an operation and destroys it after,
// and the library goes with it; each DeviceTest loads and unloads the
// module as well. 50 such rounds leave every thread-local slot free.
TEST_F(GatewayTest, LoadingTheDriverAndTheModuleAgainAndAgainKeepsNoSlot) {
  const long kept = hostcli::TlsSlotsKeptBy(50, [this] {
    Create();
    UseStandIn();
    EXPECT_TRUE(Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")}).called);
    component_->Done();
    component_.reset();
  });
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(Count(CallNames(), "unload"), static_cast<size_t>(51));
}

}  // namespace
}  // namespace gateway_test
