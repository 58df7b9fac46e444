// Two drivers in one host process, as a host that takes payments through
// both loads them: the bank-terminal driver (with the gate.dll stand-in) and
// the gateway driver (with the holvexssl.dll stand-in), bound through the
// stand-in host. Both use the process's one C run time; each one's SetLocale
// must change that driver only, never the other's texts or the host's own
// formatting and reading of numbers.
#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "native_component.h"
#include "paths.h"
#include "value.h"

namespace {

using hostcli::CallOutcome;
using hostcli::NativeComponent;
using hostcli::Value;

using gateway_test::BinFolder;
using gateway_test::Cp1251;

// A stand-in's scenario and log, named by the two environment variables it
// reads; one pair per test process.
class StandInFiles {
 public:
  StandInFiles(const char* scenarioVariable, const char* logVariable, const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id in the stem keeps test processes that run at the same time from sharing
    // files.
    const std::string stem =
        std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId());
    scenario_ = stem + ".scenario";
    log_ = stem + ".log";
    SetEnvironmentVariableA(scenarioVariable, scenario_.c_str());
    SetEnvironmentVariableA(logVariable, log_.c_str());
  }
  ~StandInFiles() {
    DeleteFileA(scenario_.c_str());
    DeleteFileA(log_.c_str());
  }
  // Binary mode keeps each "\n" a single byte; text mode on Windows would write "\r\n". Truncating
  // replaces the whole scenario.
  void Write(const std::string& text) {
    std::ofstream(scenario_, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::string scenario_;
  std::string log_;
};

// What the host sees of each driver: its slips, answer texts and error
// texts, Cyrillic and numbers among them.
struct BankTerminalTexts {
  std::u16string slip, card, rrn, refusedAmount;
  // Texts are equal only when all four fields match, so one changed text fails the comparison.
  bool operator==(const BankTerminalTexts& o) const {
    return slip == o.slip && card == o.card && rrn == o.rrn && refusedAmount == o.refusedAmount;
  }
};

struct GatewayTexts {
  std::u16string slip, card, moduleText, deviceId, amountText;
  bool operator==(const GatewayTexts& o) const {
    return slip == o.slip && card == o.card && moduleText == o.moduleText &&
           deviceId == o.deviceId && amountText == o.amountText;
  }
};

// What the host itself formats and reads with the C run time.
void ExpectHostNumbersUnchanged() {
  // Checks both sides of the run time: formatting through snprintf and msvcrt's _snprintf, and
  // reading through strtod and atof. A driver that changed the shared locale to a comma locale
  // would make the first check give "21474836,48".
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", 21474836.48);
  EXPECT_STREQ(text, "21474836.48");
  _snprintf(text, sizeof text, "%.1f", 2.5);  // msvcrt's own formatting
  EXPECT_STREQ(text, "2.5");
  EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
  EXPECT_EQ(std::atof("0.25"), 0.25);
  // Querying with nullptr only reads the locale's name; the host must still be in "C" after any
  // driver's SetLocale.
  const char* name = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "C");
}

class TwoDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slip line carries ~B and ~b markers and escaped line breaks; kBankTerminal expects the
    // slip without the markers and with real line breaks.
    gate_.Write(
        "answer card 4276380012345678\nanswer rrn 612345678901\nanswer auth 4F2A19\n"
        "slip ~BКОРДАНБАНК~b\\nОПЛАТА 12.34\\n\n");
    std::string result;
    // Builds 33 comma-separated fields, all "0" except field 4, e.g. "0,0,0,0,КАРТА МИР,0,…";
    // kGateway expects that field back as the card text.
    for (int i = 0; i < 33; ++i) result += (i ? "," : "") + std::string(i == 4 ? "КАРТА МИР" : "0");
    // This scenario goes through Cp1251 before it is written, unlike the gate scenario. The info
    // line "ТЕРМ1,КАССА" is expected back as the device id "ТЕРМ1_КАССА".
    holvex_.Write(Cp1251("answer=51 ОТКАЗ: НЕДОСТАТОЧНО СРЕДСТВ\nresult=" + result +
                         "\nreceipt=МИРАВЕЛБАНК\\nОТКАЗ\ninfo=ТЕРМ1,КАССА\n"));

    std::string error;
    // Both drivers are loaded into this one process, the bank terminal first, and each must pass
    // Init before it is configured.
    bank_ = NativeComponent::Open(BinFolder() + hostcli::LibraryFileName("KordanAcquiringTerminalNative"),
                                  u"KordanAcquiringTerminal", &error);
    ASSERT_NE(bank_, nullptr) << error;
    ASSERT_TRUE(bank_->Init());
    gateway_ = NativeComponent::Open(BinFolder() + hostcli::LibraryFileName("HolvexNativeAPIZemvo"),
                                     u"CHolvexNative", &error);
    ASSERT_NE(gateway_, nullptr) << error;
    ASSERT_TRUE(gateway_->Init());

    std::string folder = BinFolder();
    folder.pop_back();  // SetParameter adds the backslash
    ASSERT_TRUE(Call(*bank_, u"SetParameter", {Value::Text(u"DistribPath"),
                                               Value::Text(hostcli::FromUtf8(folder))})
                    .result.boolean);
    // The bank terminal is opened here, but the gateway is opened only inside Gateway(), on every
    // call of it.
    ASSERT_TRUE(Call(*bank_, u"Open", {Value::Text(u"")}).result.boolean);
    ASSERT_TRUE(Call(*gateway_, u"SetParameter",
                     {Value::Text(u"DllFileName"), Value::Text(hostcli::FromUtf8(gateway_test::StandInPath()))})
                    .result.boolean);
    ASSERT_TRUE(Call(*gateway_, u"SetParameter",
                     {Value::Text(u"CfgFileName"), Value::Text(hostcli::FromUtf8(gateway_test::ConfigPath()))})
                    .result.boolean);
    ASSERT_TRUE(Call(*gateway_, u"SetParameter", {Value::Text(u"Protocol"), Value::Int(14)}).result.boolean);
  }
  void TearDown() override {
    // A driver that failed to open is skipped. Each one still open is shut with Done, and the
    // memory it was given must have recorded no faults.
    for (NativeComponent* c : {bank_.get(), gateway_.get()}) {
      if (c == nullptr) continue;
      c->Done();
      EXPECT_TRUE(c->memory().Faults().empty());
    }
  }

  // Every call must reach the driver; the outcome is returned so its result and parameters can be
  // read.
  static CallOutcome Call(NativeComponent& component, const std::u16string& method,
                          const std::vector<Value>& args) {
    CallOutcome out = component.Call(method, args);
    EXPECT_TRUE(out.called) << hostcli::ToUtf8(method);
    return out;
  }
  // Seven arguments: the amount at index 2 and the receipt text at 3. The driver's outputs are
  // read back from params 1 (card), 4 (rrn) and 6 (slip).
  static std::vector<Value> CardArgs(const Value& amount, const std::u16string& receipt) {
    return {Value::Text(u"dev"), Value::Text(u""), amount, Value::Text(receipt),
            Value::Text(u""),    Value::Text(u""), Value::Text(u"")};
  }
  static std::u16string LastErrorText(NativeComponent& component) {
    return Call(component, u"GetLastError", {Value::Text(u"")}).params[0].text;
  }

  // The first payment must succeed. The second uses an amount one cent above the upper bound named
  // in the expected refusal text, so it must fail. Its error text is taken from GetLastError.
  BankTerminalTexts BankTerminal() {
    BankTerminalTexts t;
    const CallOutcome pay = Call(*bank_, u"PayByPaymentCard", CardArgs(Value::Float(12.34), u""));
    EXPECT_TRUE(pay.result.boolean);
    t.slip = pay.params[6].text;
    t.card = pay.params[1].text;
    t.rrn = pay.params[4].text;
    EXPECT_FALSE(Call(*bank_, u"PayByPaymentCard", CardArgs(Value::Float(42949672.96), u"")).result.boolean);
    t.refusedAmount = LastErrorText(*bank_);
    return t;
  }

  // Both payments are expected to fail: the first because the scenario answers with a refusal, the
  // second because its amount is rejected. Each failure's text comes from GetLastError. The amount
  // in that text must keep its point whatever locale was set.
  GatewayTexts Gateway() {
    GatewayTexts t;
    t.deviceId = Call(*gateway_, u"Open", {Value::Text(u"")}).params[0].text;
    const CallOutcome pay = Call(*gateway_, u"PayByPaymentCard", CardArgs(Value::Float(12.34), u"Чек№5"));
    EXPECT_FALSE(pay.result.boolean);
    t.slip = pay.params[6].text;
    t.card = pay.params[1].text;
    t.moduleText = LastErrorText(*gateway_);
    EXPECT_FALSE(Call(*gateway_, u"PayByPaymentCard", CardArgs(Value::Float(21474836.48), u"5")).result.boolean);
    t.amountText = LastErrorText(*gateway_);
    return t;
  }

  StandInFiles gate_{"GATE_SIM_SCENARIO", "GATE_SIM_LOG", "two-drivers-gate"};
  StandInFiles holvex_{"HOLVEX_SIM_SCENARIO", "HOLVEX_SIM_LOG", "two-drivers-holvex"};
  std::unique_ptr<NativeComponent> bank_;
  std::unique_ptr<NativeComponent> gateway_;
};

const BankTerminalTexts kBankTerminal = {
    u"КОРДАНБАНК\nОПЛАТА 12.34\n", u"427638***5678", u"612345678901",
    u"Ошибка при выполнении функции ОплатитьПлатежнойКартой, недопустимая сумма 42949672.96 "
    u"(допустимо от 0 до 42949672.95)."};

// The expected slip is the scenario's receipt twice, joined by a "[cut]" line.
const GatewayTexts kGateway = {
    u"МИРАВЕЛБАНК\nОТКАЗ\n[cut]\nМИРАВЕЛБАНК\nОТКАЗ", u"КАРТА МИР",
    u"51 ОТКАЗ: НЕДОСТАТОЧНО СРЕДСТВ", u"ТЕРМ1_КАССА",
    u"484: Неверное значение [21474836.48] у параметра запроса \"Сумма\""};

void ExpectBankTerminal(const BankTerminalTexts& seen) {
  EXPECT_EQ(hostcli::ToUtf8(seen.slip), hostcli::ToUtf8(kBankTerminal.slip));
  EXPECT_EQ(hostcli::ToUtf8(seen.card), hostcli::ToUtf8(kBankTerminal.card));
  EXPECT_EQ(hostcli::ToUtf8(seen.rrn), hostcli::ToUtf8(kBankTerminal.rrn));
  EXPECT_EQ(hostcli::ToUtf8(seen.refusedAmount), hostcli::ToUtf8(kBankTerminal.refusedAmount));
}

void ExpectGateway(const GatewayTexts& seen) {
  EXPECT_EQ(hostcli::ToUtf8(seen.slip), hostcli::ToUtf8(kGateway.slip));
  EXPECT_EQ(hostcli::ToUtf8(seen.card), hostcli::ToUtf8(kGateway.card));
  EXPECT_EQ(hostcli::ToUtf8(seen.moduleText), hostcli::ToUtf8(kGateway.moduleText));
  EXPECT_EQ(hostcli::ToUtf8(seen.deviceId), hostcli::ToUtf8(kGateway.deviceId));
  EXPECT_EQ(hostcli::ToUtf8(seen.amountText), hostcli::ToUtf8(kGateway.amountText));
}

// The bank terminal's SetLocale, whatever locale it names, leaves the
// gateway's Windows-1251 texts and its number texts as they were.
TEST_F(TwoDrivers, BankTerminalLocaleLeavesTheGatewayAndTheHostAlone) {
  // The gateway's locale is set once. Then each bank-terminal locale, from names like "en_US" to
  // "German_Germany.1252" and "C", is checked against the host's numbers and both drivers' texts.
  gateway_->SetLocale(u"ru_RU");
  ExpectHostNumbersUnchanged();
  ExpectGateway(Gateway());
  for (const char16_t* locale : {u"en_US", u"English", u"Russian", u"German_Germany.1252", u"C"}) {
    SCOPED_TRACE(hostcli::ToUtf8(locale));
    bank_->SetLocale(locale);
    ExpectHostNumbersUnchanged();
    ExpectGateway(Gateway());
    ExpectBankTerminal(BankTerminal());
  }
}

// The gateway's SetLocale (Russian whatever it is given) leaves the bank
// terminal's texts and the host's numbers as they were.
TEST_F(TwoDrivers, GatewayLocaleLeavesTheBankTerminalAndTheHostAlone) {
  // This runs the other way round: the bank terminal is fixed at en_US and checked once before the
  // gateway's locale changes.
  bank_->SetLocale(u"en_US");
  ExpectBankTerminal(BankTerminal());
  for (const char16_t* locale : {u"ru_RU", u"en_US"}) {
    SCOPED_TRACE(hostcli::ToUtf8(locale));
    gateway_->SetLocale(locale);
    ExpectHostNumbersUnchanged();
    ExpectBankTerminal(BankTerminal());
    ExpectGateway(Gateway());
  }
}

}  // namespace
