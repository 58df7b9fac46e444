// What a fault inside the authorisation module leaves behind, seen as the
// host sees it: the stand-in host drives the driver with a holvexssl.dll
// stand-in that faults in a given way. Each fault is named in the error
// text and the next one is stopped as well; a module whose load faults
// holding the loader lock ends the host process instead of hanging it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "damaged_library.h"
#include "gateway_fixture.h"
#include "paths.h"
#include "script_process.h"

namespace gateway_test {
namespace {

// Long enough for a 32-bit hostcli under qemu to load the driver and end.
constexpr uint32_t kChildTimeoutMs = 120000;

class FaultState : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    Create();
    UseStandIn();
    const CallOutcome open = Call(u"Open", {Value::Text(u"")});
    ASSERT_TRUE(open.called);
    ASSERT_TRUE(open.result.boolean);
  }
};

TEST_F(FaultState, EachFaultOfTheModuleIsNamedInTheErrorText) {
  struct Row {
    const char* fault;
    const char16_t* expected;
  };
  const Row rows[] = {
      {"hxAuthRequest:stack-overflow",
       u"487: Сбой в функции hxAuthRequest авторизационного модуля (stack overflow 0xC00000FD)"},
      // Again: the thread's stack guard came back after the first one.
      {"hxAuthRequest:stack-overflow",
       u"487: Сбой в функции hxAuthRequest авторизационного модуля (stack overflow 0xC00000FD)"},
      {"hxGetAuthResult:stack-overflow",
       u"487: Сбой в функции hxGetAuthResult авторизационного модуля (stack overflow 0xC00000FD)"},
      {"hxAuthRequest:breakpoint",
       u"487: Сбой в функции hxAuthRequest авторизационного модуля (breakpoint 0x80000003)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fault);
    Scenario(std::string("fault=") + r.fault + "\n");
    const CallOutcome pay = Card(u"PayByPaymentCard", Value::Float(1));
    EXPECT_TRUE(pay.called);
    EXPECT_FALSE(pay.result.boolean);
    std::u16string text;
    EXPECT_EQ(LastError(&text), 487);
    EXPECT_EQ(text, r.expected);
  }
  Scenario("");
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);
}

// In a host process of its own: opening the driver on a damaged module (a
// TLS callback outside the image, which faults while the system loader
// holds its lock) ends that process with the fault. Reported as contained,
// the fault would leave the loader lock held and the session would hang.
TEST(FaultStateProcess, ADamagedModuleEndsTheHostProcess) {
  const std::string damaged = BinFolder() + "gateway-damaged-holvexssl.dll";
  ASSERT_TRUE(CopyWithTlsCallbacksOutsideTheImage(StandInPath(), damaged));
  const hostcli::ScriptProcess run = hostcli::RunScriptProcess(
      "load HolvexNativeAPIZemvo CHolvexNative\n"
      "init\n"
      "call SetParameter \"DllFileName\" " +
          hostcli::QuotedScriptText(damaged) + "\n" +
          "call SetParameter \"CfgFileName\" " + hostcli::QuotedScriptText(ConfigPath()) + "\n" +
          "call Open \"\"\n"
      "call Close \"\"\n"
      "done\n",
      kChildTimeoutMs);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.ended) << "the host process hung:\n" << run.output;
  EXPECT_EQ(run.exitCode, 0xC0000005u) << run.output;
  DeleteFileW(hostcli::NativePath(damaged).c_str());
}

}  // namespace
}  // namespace gateway_test
