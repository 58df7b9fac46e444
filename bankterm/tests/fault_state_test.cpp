// What a fault inside gate.dll leaves behind, seen as the host sees it: the
// stand-in host drives the driver with a gate.dll stand-in that faults in a
// given way. A contained fault leaves the host's floating-point state as it
// was; a fault the process cannot survive (one that leaves the loader lock
// held) ends the host process instead of hanging it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "damaged_library.h"
#include "native_component.h"
#include "paths.h"
#include "script_process.h"

namespace bankterm {
namespace {

using hostcli::NativeComponent;
using hostcli::Value;

const char16_t kLoadFailed[] =
    u"Ошибка при загрузке gate.dll. Проверьте корректность пути к дистрибутиву.";

// Long enough for a 32-bit hostcli under qemu to load the driver and end.
constexpr uint32_t kChildTimeoutMs = 120000;

std::string BinFolder() {
  std::string folder = hostcli::ExecutableFolder();
  folder.pop_back();
  return folder;
}

Value Text(const std::u16string& t) { return Value::Text(t); }

std::vector<Value> CardArgs(double amount) {
  return {Text(u""), Text(u""), Value::Float(amount), Text(u""), Text(u""), Text(u""), Text(u"")};
}

// The stand-in's scenario, one file per test process.
class Scenario {
 public:
  Scenario()
      : path_(hostcli::ExecutableFolder() + "bankterm-fault-" +
              std::to_string(GetCurrentProcessId()) + ".scenario") {
    SetEnvironmentVariableW(L"GATE_SIM_SCENARIO", hostcli::NativePath(path_).c_str());
    SetEnvironmentVariableW(L"GATE_SIM_LOG", hostcli::NativePath(path_ + ".log").c_str());
    Write("");
  }
  ~Scenario() {
    DeleteFileW(hostcli::NativePath(path_).c_str());
    DeleteFileW(hostcli::NativePath(path_ + ".log").c_str());
  }
  void Write(const std::string& text) { std::ofstream(hostcli::NativePath(path_).c_str(), std::ios::binary | std::ios::trunc) << text; }

 private:
  std::string path_;
};

class FaultState : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    component_ = NativeComponent::Open(
        hostcli::ExecutableFolder() + hostcli::LibraryFileName("KordanAcquiringTerminalNative"),
        u"KordanAcquiringTerminal", &error);
    ASSERT_NE(component_, nullptr) << error;
    ASSERT_TRUE(component_->Init());
  }
  void TearDown() override {
    if (component_) component_->Done();
  }
  hostcli::CallOutcome Call(const std::u16string& name, const std::vector<Value>& args) {
    hostcli::CallOutcome out = component_->Call(name, args);
    EXPECT_TRUE(out.called) << hostcli::ToUtf8(name);
    return out;
  }
  bool OpenFrom(const std::string& folder) {
    Call(u"SetParameter", {Text(u"DistribPath"), Text(hostcli::FromUtf8(folder))});
    return Call(u"Open", {Text(u"")}).result.boolean;
  }
  std::u16string LastError() { return Call(u"GetLastError", {Text(u"")}).params[0].text; }

  Scenario scenario_;
  std::unique_ptr<NativeComponent> component_;
};

TEST_F(FaultState, TheAmountCheckAnswersNormallyAfterAFaultThatUnmaskedFloatingPoint) {
  const std::u16string refused =
      u"Ошибка при выполнении функции ВернутьПлатежПоПлатежнойКарте, недопустимая сумма 1e+307 "
      u"(допустимо от 0 до 42949672.95).";
  ASSERT_TRUE(OpenFrom(BinFolder()));
  EXPECT_FALSE(Call(u"ReturnPaymentByPaymentCard", CardArgs(1e307)).result.boolean);
  EXPECT_EQ(LastError(), refused);
  // The refund's library call changes both floating-point control words
  // (overflow unmasked) and then faults.
  scenario_.Write("fault 4002 unmasked-fp-access-violation\n");
  EXPECT_FALSE(Call(u"ReturnPaymentByPaymentCard", CardArgs(10)).result.boolean);
  EXPECT_EQ(LastError(), u"Исключение при работе функции ВернутьПлатежПоПлатежнойКарте.");
  // The same amount check again: refused with its text, no fault.
  scenario_.Write("");
  EXPECT_FALSE(Call(u"ReturnPaymentByPaymentCard", CardArgs(1e307)).result.boolean);
  EXPECT_EQ(LastError(), refused);
  EXPECT_TRUE(Call(u"ReturnPaymentByPaymentCard", CardArgs(10)).result.boolean);
}

TEST_F(FaultState, FaultsWithValuesLeftOnTheX87StackLeaveTheHostsArithmeticRight) {
  ASSERT_TRUE(OpenFrom(BinFolder()));
  // The refund's library call pushes three values on the x87 register stack
  // and faults; three such faults would fill five of its eight registers and
  // more, were they left there.
  scenario_.Write("fault 4002 x87-values-access-violation\n");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const hostcli::CallOutcome refund = Call(u"ReturnPaymentByPaymentCard", CardArgs(1234.5));
    EXPECT_FALSE(refund.result.boolean);
    EXPECT_EQ(refund.params[2].Show(), "1234.5");  // the host prints the amount it passed
  }
  EXPECT_EQ(LastError(), u"Исключение при работе функции ВернутьПлатежПоПлатежнойКарте.");
  // The host's own formatting.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 1234.5);
  EXPECT_STREQ(text, "1234.50");
  // The driver's: the amount check's text, and the kopecks of the next refund.
  scenario_.Write("slip {amount}\n");
  EXPECT_FALSE(Call(u"ReturnPaymentByPaymentCard", CardArgs(1e307)).result.boolean);
  EXPECT_EQ(LastError(),
            u"Ошибка при выполнении функции ВернутьПлатежПоПлатежнойКарте, недопустимая сумма "
            u"1e+307 (допустимо от 0 до 42949672.95).");
  const hostcli::CallOutcome refund = Call(u"ReturnPaymentByPaymentCard", CardArgs(1234.5));
  EXPECT_TRUE(refund.result.boolean);
  EXPECT_EQ(refund.params[6].text, u"1234.50");
}

TEST_F(FaultState, AnOrdinaryFileThatIsNoLibraryFailsOpenWithTheLoadText) {
  const std::string folder = hostcli::ExecutableFolder() + "bankterm-not-a-library";
  CreateDirectoryW(hostcli::NativePath(folder).c_str(), nullptr);
  const std::string file = folder + "\\gate.dll";
  std::ofstream(hostcli::NativePath(file).c_str(), std::ios::binary) << "not a library";
  EXPECT_FALSE(OpenFrom(folder));
  EXPECT_EQ(LastError(), kLoadFailed);
  component_->Done();
  component_.reset();
  DeleteFileW(hostcli::NativePath(file).c_str());
  RemoveDirectoryW(hostcli::NativePath(folder).c_str());
}

// A host session in a process of its own that opens the driver on a
// library that faults while the loader lock is held: the process must end
// with the fault (not report it as contained, which would leave the lock
// held and the next thread start or library load waiting for ever). Its
// output goes to a file: the lines run before the fault and their answers
// are in it, then the fault's whole code.
TEST(FaultStateProcess, AFaultHoldingTheLoaderLockEndsTheHostProcess) {
  Scenario scenario;
  const std::string damaged = hostcli::ExecutableFolder() + "bankterm-damaged";
  CreateDirectoryW(hostcli::NativePath(damaged).c_str(), nullptr);
  ASSERT_TRUE(CopyWithTlsCallbacksOutsideTheImage(hostcli::ExecutableFolder() + "gate.dll",
                                                  damaged + "\\gate.dll"));
  struct Row {
    const char* name;
    std::string folder;
    std::string scenario;
    const char* operation;  // the call after Open; none: Open itself faults
  };
  const Row rows[] = {
      {"a damaged library (TLS callbacks outside the image)", damaged, "", ""},
      {"a library call that hands GetModuleFileNameW a bad buffer", BinFolder(),
       "fault 4000 loader-lock-access-violation\n",
       "call PayByPaymentCard \"\" \"\" 1.00 \"\" \"\" \"\" \"\"\n"},
  };
  const std::string opened = "> call Open \"\"\n  called: true\n  result: boolean true\n";
  const std::string faultNote =
      "hostcli: ended by an unhandled fault; exit status 0xC0000005 (a shell shows only its low byte: 5)\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    scenario.Write(r.scenario);
    const hostcli::ScriptProcess run = hostcli::RunScriptProcess(
        "load KordanAcquiringTerminalNative KordanAcquiringTerminal\n"
        "init\n"
        "call SetParameter \"DistribPath\" " + hostcli::QuotedScriptText(r.folder) + "\n" +
        "call Open \"\"\n" + r.operation +
        "call Close \"\"\n"
        "done\n",
        kChildTimeoutMs);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << "the host process hung:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0xC0000005u) << run.output;
    // In order: the answers of the lines before, the faulting line, the
    // fault's whole code; nothing after it ran. (Lines end in CR LF here.)
    std::string output = run.output;
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    const size_t init = output.find("> init\n  Init: true\n");
    const size_t faulting =
        output.find(std::string("> ") + (*r.operation != '\0' ? r.operation : "call Open \"\"\n"));
    EXPECT_NE(init, std::string::npos) << output;
    EXPECT_NE(faulting, std::string::npos) << output;
    EXPECT_LT(init, faulting) << output;
    if (*r.operation != '\0') {
      EXPECT_LT(output.find(opened), faulting) << output;
    }
    EXPECT_NE(output.find(faultNote, faulting), std::string::npos) << output;
    EXPECT_EQ(output.find("> call Close"), std::string::npos) << output;
  }
  DeleteFileW(hostcli::NativePath(damaged + "\\gate.dll").c_str());
  RemoveDirectoryW(hostcli::NativePath(damaged).c_str());
}

}  // namespace
}  // namespace bankterm
