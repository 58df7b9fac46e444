// Payments, refunds, cancellations, the emergency reversal with its warning
// box, settlement and the refused pre-authorisation, through the host
// stand-in with the kit stand-in answering.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "button_presser.h"
#include "driver_fixture.h"
#include "failing_allocations.h"
#include "host_variant.h"
#include "kit_bridge.h"

namespace mpos_test {
namespace {

using hostcli::CallOutcome;
using hostcli::NativeComponent;

const char kAnswer[] =
    "13.12.2026 10:15:00;T0000042;000017;A1B2C3;202612130017;**** 4242;VISA;Оплата;150.50 RUB;"
    "0.00 RUB;;0;ООО \"Ромашка\";г. Москва;ИНН 7700000000;Добро пожаловать!;Спасибо;Продавец:Иванова";
const char kRefund[] =
    "13.12.2026 11:00:00;T0000042;000018;D4E5F6;202612130018;**** 4242;VISA;Возврат;150.50 RUB;"
    "0.00 RUB;;1;H1;H2;H3;H4;H5";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

size_t Characters(const std::string& utf8) {
  return QString::fromStdString(utf8).size();
}

class PaymentTest : public DriverTest {
 public:
  void SetUp() override {
    DriverTest::SetUp();
    WriteScenario(std::string("PaymentAnswer=") + kAnswer + "\nReturnAnswer=" + kRefund +
                  "\nCancelAnswer=" + kRefund + "\n");
    c_ = Open();
    device_ = OpenDevice(*c_);
    TakeLog();
  }
  void TearDown() override {
    c_.reset();
    DriverTest::TearDown();
  }

  CallOutcome Pay(double amount) { return CallFull(*c_, "PayByPaymentCard", CardArgs(device_, amount)); }
  void Set(const char* key, const Value& value) { ASSERT_TRUE(CallOk(*c_, "SetParameter", {T(key), value})); }

  std::unique_ptr<NativeComponent> c_;
  std::string device_;
};

TEST_F(PaymentTest, PaymentWritesBackItsFieldsAndTheSlip) {
  Set("Description", T("Заказ №5"));
  CallOutcome out = Pay(150.5);
  ASSERT_TRUE(out.result.boolean) << LastError(*c_).second;
  EXPECT_EQ(U8(out.params[1].text), "**** 4242");
  EXPECT_EQ(out.params[2].number, 150.5);
  EXPECT_EQ(U8(out.params[3].text), "000017");
  EXPECT_EQ(U8(out.params[4].text), "202612130017");
  EXPECT_EQ(U8(out.params[5].text), "A1B2C3");
  const std::vector<std::string> log = TakeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "SetDescription text=\"Заказ №5\" count=9");
  EXPECT_EQ(log[1], "StartPayment amount=150.5 extra=0");
  const std::vector<std::string> lines = SplitLines(U8(out.params[6].text));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "ООО \"Ромашка\"" + std::string(40 - 13, ' '));
  EXPECT_EQ(lines[8], "Код подтверждения:" + std::string(40 - 18 - 6, ' ') + "A1B2C3");
  EXPECT_EQ(lines[9], "Карта:" + std::string(40 - 6 - 14, ' ') + "VISA **** 4242");
  EXPECT_EQ(lines[10], "Продавец:" + std::string(40 - 9 - 7, ' ') + "Иванова");
  EXPECT_EQ(lines[15], "Подтверждено вводом PIN кода." + std::string(40 - 29, ' '));
}

TEST_F(PaymentTest, SlipAtWidthsAndCopies) {
  struct Case {
    int width;
    int copies;
    const char16_t* locale;
    const char* cutLine;
  } cases[] = {{32, 1, u"en_US", "[cut]"}, {40, 2, u"en_US", "[cut]"}, {24, 3, u"en_US", "[cut]"},
               {36, 2, u"ru_RU", "[отрезка]"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + " x" + std::to_string(k.copies));
    c_->SetLocale(k.locale);
    Set("SlipWidth", Value::Int(k.width));
    Set("SlipCount", Value::Int(k.copies));
    const std::string slip = U8(Pay(10).params[6].text);
    const std::vector<std::string> lines = SplitLines(slip);
    ASSERT_EQ(lines.size(), 16u * k.copies + 2u * (k.copies - 1));
    int cuts = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == k.cutLine) {
        ++cuts;
        EXPECT_EQ(lines[i - 1], "");  // an empty line before each cut line
        continue;
      }
      if (i + 1 < lines.size() && lines[i + 1] == k.cutLine) continue;
      EXPECT_EQ(Characters(lines[i]), static_cast<size_t>(k.width)) << lines[i];
    }
    EXPECT_EQ(cuts, k.copies - 1);
    EXPECT_EQ(slip.substr(slip.size() - 2), "\r\n");
  }
  c_->SetLocale(u"en_US");
  Set("SlipCount", Value::Int(0));
  CallOutcome out = Pay(10);
  EXPECT_TRUE(out.result.boolean);
  EXPECT_EQ(U8(out.params[6].text), "");
}

TEST_F(PaymentTest, KitStandInAnswersTheAmountAsked) {
  // Its own answers (no scenario): the payment's total is the amount asked,
  // and a refund of that payment carries the same amount.
  WriteScenario("");
  CallOutcome paid = Pay(275.5);
  ASSERT_TRUE(paid.result.boolean) << LastError(*c_).second;
  EXPECT_NE(U8(paid.params[6].text).find("275.50 RUB"), std::string::npos);
  CallOutcome refund =
      CallFull(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, U8(paid.params[4].text)));
  ASSERT_TRUE(refund.result.boolean) << LastError(*c_).second;
  EXPECT_NE(U8(refund.params[6].text).find("275.50 RUB"), std::string::npos);
}

TEST_F(PaymentTest, TheAmountIsReadAsTheTypeItComesAs) {
  // A 32-bit float is read from its own four bytes, not as a 64-bit float.
  struct Case {
    const char* name;
    Value amount;
    const char* sent;
  } cases[] = {
      {"64-bit float", Value::Float(150.5), "StartPayment amount=150.5 extra=0"},
      {"32-bit float", Value::Float32(150.5f), "StartPayment amount=150.5 extra=0"},
      {"32-bit integer", Value::Int(150), "StartPayment amount=150 extra=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Value> args = CardArgs(device_, 0);
    args[2] = c.amount;
    CallOutcome out = CallFull(*c_, "PayByPaymentCard", args);
    ASSERT_TRUE(out.result.boolean) << LastError(*c_).second;
    const auto calls = CallsOf(TakeLog(), "StartPayment");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], c.sent);
  }
}

TEST_F(PaymentTest, ZeroAmountSendsTheDescriptionAndFails) {
  Set("Description", T("Заказ"));
  ASSERT_TRUE(Pay(20).result.boolean);
  CallOutcome out = Pay(0);
  EXPECT_FALSE(out.result.boolean);
  EXPECT_EQ(LastError(*c_), std::make_pair(540, std::string("Zero amount error!")));
  const auto log = TakeLog();
  EXPECT_EQ(CallsOf(log, "SetDescription").size(), 2u);
  EXPECT_EQ(CallsOf(log, "StartPayment").size(), 1u);
  // The failed payment left no last operation.
  EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
  EXPECT_EQ(LastError(*c_), std::make_pair(610, std::string("No valid operation for reverse!")));
  // A negative amount goes to the kit as it is.
  EXPECT_TRUE(Pay(-5).result.boolean);
  EXPECT_EQ(CallsOf(TakeLog(), "StartPayment")[0], "StartPayment amount=-5 extra=0");
}

TEST_F(PaymentTest, RefusalsAndWrongAnswers) {
  struct Case {
    const char* name;
    std::string scenario;
    const char* method;
    std::string rrn;
    int code;
    std::string text;
  } cases[] = {
      {"kit refuses payment", "StartPayment=false\nLastError=Card declined\n", "PayByPaymentCard", "",
       500, "Card declined"},
      {"kit refuses refund", "ReversePaymentReturn=false\nLastError=Refund refused\n",
       "ReturnPaymentByPaymentCard", "RRN1", 510, "Refund refused"},
      {"kit refuses cancellation", "ReversePaymentCancel=false\nLastError=Too late\n",
       "CancelPaymentByPaymentCard", "RRN1", 520, "Too late"},
      {"ten fields", "PaymentAnswer=0;1;2;3;4;5;6;7;8;9\n", "PayByPaymentCard", "", 530,
       "Wrong answer from PexoPro library!"},
      {"empty answer", "ReturnAnswer=\n", "ReturnPaymentByPaymentCard", "RRN1", 530,
       "Wrong answer from PexoPro library!"},
      {"no length", "PaymentAnswer=a;b\nAnswerLength=-4\n", "PayByPaymentCard", "", 530,
       "Wrong answer from PexoPro library!"},
      {"kit throws", "Fault=StartPayment:throw\n", "PayByPaymentCard", "", 500,
       "PexoPro library failed in StartPayment: stand-in fault in StartPayment"},
      {"no transaction number", "", "ReturnPaymentByPaymentCard", "", 321,
       "No transaction number specified!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteScenario(k.scenario);
    const std::vector<Value> args = {T(device_), T("card in"), Value::Float(5), T("receipt in"),
                                     T(k.rrn), T("code in"), T("slip in")};
    CallOutcome out = CallFull(*c_, k.method, args);
    EXPECT_FALSE(out.result.boolean);
    EXPECT_EQ(LastError(*c_), std::make_pair(k.code, k.text));
    // A failure writes no parameter.
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(out.params[i], args[i]) << i;
  }
  // The host process survived the exception, and the driver still works.
  WriteScenario(std::string("PaymentAnswer=") + kAnswer + "\n");
  EXPECT_TRUE(Pay(1).result.boolean);
}

TEST_F(PaymentTest, OwnTextsInRussian) {
  c_->SetLocale(u"ru_RU");
  struct Case {
    const char* scenario;
    const char* method;
    double amount;
    const char* rrn;
    int code;
    const char* text;
  } cases[] = {
      {"", "EmergencyReversal", 0, "", 610, "Нет доступной для отмены операции!"},
      {"", "PayByPaymentCard", 0, "", 540, "Попытка оплаты на нулевую сумму!"},
      {"", "CancelPaymentByPaymentCard", 0, "", 321, "Не задан номер транзакции!"},
      {"PaymentAnswer=a;b;c\n", "PayByPaymentCard", 10, "", 530, "Неверный ответ от библиотеки PexoPro!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    WriteScenario(k.scenario);
    if (std::string(k.method) == "EmergencyReversal")
      CallOk(*c_, k.method, {T(device_)});
    else
      CallOk(*c_, k.method, CardArgs(device_, k.amount, k.rrn));
    EXPECT_EQ(LastError(*c_), std::make_pair(k.code, std::string(k.text)));
  }
  c_->SetLocale(u"en_US");
}

TEST_F(PaymentTest, AnswerLongerThanItsBlockIsAWrongAnswer) {
  // The block holds 524288 units; an answer said to be longer, or to run
  // past its end, is never read nor copied, wherever the kit left the
  // pointer (in the block or in memory of its own).
  const std::string answers = std::string("PaymentAnswer=") + kAnswer + "\nReturnAnswer=" + kRefund +
                              "\nCancelAnswer=" + kRefund + "\n";
  struct Case {
    const char* name;
    std::string scenario;
    const char* method;
    int code;
  } cases[] = {
      {"payment of 600000", "AnswerLength=600000\n", "PayByPaymentCard", 530},
      {"refund of 524289", "AnswerLength=524289\n", "ReturnPaymentByPaymentCard", 530},
      {"cancellation past a moved pointer", "AnswerOffset=524200\nAnswerLength=89\n",
       "CancelPaymentByPaymentCard", 530},
      {"settlement", "AnswerLength=600000\n", "Settlement", 700},
      {"payment of 2000000000 in the kit's memory", "AnswerMemory=own\nAnswerLength=2000000000\n",
       "PayByPaymentCard", 530},
      {"refund of 524289 in the kit's memory", "AnswerMemory=own\nAnswerLength=524289\n",
       "ReturnPaymentByPaymentCard", 530},
      {"settlement of 2000000000 in the kit's memory", "AnswerMemory=own\nAnswerLength=2000000000\n",
       "Settlement", 700},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(Pay(10).result.boolean);  // a last operation to lose
    WriteScenario(answers + k.scenario);
    const bool settlement = std::string(k.method) == "Settlement";
    const std::vector<Value> args =
        settlement ? std::vector<Value>{T(device_), T("slip in")}
                   : std::vector<Value>{T(device_), T("card in"), Value::Float(5), T("receipt in"),
                                        T("RRN1"), T("code in"), T("slip in")};
    CallOutcome out = CallFull(*c_, k.method, args);
    EXPECT_FALSE(out.result.boolean);
    EXPECT_EQ(LastError(*c_), std::make_pair(k.code, std::string("Wrong answer from PexoPro library!")));
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(out.params[i], args[i]) << i;
    // No half-read operation is kept to be reversed (settlement keeps the payment).
    TakeLog();
    EXPECT_EQ(CallOk(*c_, "EmergencyReversal", {T(device_)}), settlement);
    if (!settlement) {
      EXPECT_EQ(LastError(*c_).first, 610);
    }
    WriteScenario(answers);
  }
  // A pointer moved inside the block with an answer that ends in it, an
  // answer that fills the block to its last unit, and one in the kit's own
  // memory, are read.
  for (const char* scenario : {"AnswerOffset=1000\n", "AnswerOffset=524000\nAnswerLength=288\n",
                               "AnswerMemory=own\n"}) {
    SCOPED_TRACE(scenario);
    WriteScenario(answers + scenario);
    CallOutcome out = Pay(10);
    EXPECT_TRUE(out.result.boolean) << LastError(*c_).second;
  }
}

TEST_F(PaymentTest, KitHandlingItsOwnAccessViolationAnswersNormally) {
  // The kit installs its SIGSEGV handler at Init, as a runtime inside a kit
  // does, and handles a fault of its own during the payment: the driver
  // leaves the process's handlers alone, so the payment goes through.
  WriteScenario(std::string("PaymentAnswer=") + kAnswer + "\nFault=StartPayment:handled\n");
  auto c = Open();
  const std::string device = OpenDevice(*c);
  TakeLog();
  CallOutcome out = CallFull(*c, "PayByPaymentCard", CardArgs(device, 150));
  EXPECT_TRUE(out.result.boolean) << LastError(*c).second;
  EXPECT_EQ(U8(out.params[3].text), "000017");
  const std::vector<std::string> log = TakeLog();
  EXPECT_EQ(CallsOf(log, "StartPayment").size(), 2u) << "the call and its handled fault: " << ::testing::PrintToString(log);
}

TEST_F(PaymentTest, KitCrashIsTheHostsToHandle) {
  // No handler of the driver's turns a crash of the kit (perhaps after the
  // card was charged) into an ordinary error: the host's own handling (here
  // the default action) sees it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteScenario("Fault=StartPayment:crash\n");
  EXPECT_EXIT(Pay(150), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(PaymentTest, HugeSlipSettingsGiveABoundedSlip) {
  // The payment has happened: its slip is made within bounds, never refused.
  struct Case {
    const char* name;
    int width;
    int copies;
    size_t lineWidth;
  } cases[] = {{"width 2000000000", 2000000000, 1, 4096}, {"2000000000 copies", 40, 2000000000, 40}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(CallOk(*c_, "SetParameter", {T("SlipWidth"), T(std::to_string(k.width))}));
    ASSERT_TRUE(CallOk(*c_, "SetParameter", {T("SlipCount"), T(std::to_string(k.copies))}));
    CallOutcome out = Pay(150);
    ASSERT_TRUE(out.result.boolean) << LastError(*c_).second;
    const std::u16string& slip = out.params[6].text;
    EXPECT_LE(slip.size(), size_t{1} << 23);
    EXPECT_GT(slip.size(), k.copies > 1 ? (size_t{1} << 23) - 2000 : 16 * k.lineWidth);
    EXPECT_EQ(slip.find(u"\r\n"), k.lineWidth);
    EXPECT_EQ(slip.substr(slip.size() - 2), u"\r\n");  // whole copies only
  }
  EXPECT_EQ(c_->memory().LiveBlocks(), 0u);
}

// The process's address space in bytes (VmSize).
rlim_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  return 0;
}

// Runs call with the address space limited to what the process has now and
// headroom bytes more; false when no limit could be set.
template <typename Call>
bool WithAddressSpaceLimit(size_t headroom, Call&& call) {
  struct rlimit previous;
  getrlimit(RLIMIT_AS, &previous);
  struct rlimit tight = previous;
  tight.rlim_cur = AddressSpaceBytes() + headroom;
  if (setrlimit(RLIMIT_AS, &tight) != 0) return false;
  call();
  setrlimit(RLIMIT_AS, &previous);
  return true;
}

// Runs the steps in a process of their own (a death test's child), where
// memory that earlier tests freed is not there to take; they pass when they
// return "", else the text says what went wrong.
void ExpectInChildProcess(const std::function<std::string()>& steps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string problem = steps();
        std::fprintf(stderr, "%s\n", problem.empty() ? "steps passed" : problem.c_str());
        std::exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "steps passed");
}

TEST_F(PaymentTest, NoMemoryForTheSlipFailsClearlyAndKeepsThePayment) {
  ExpectInChildProcess([this]() -> std::string {
    if (!Pay(10).result.boolean) return "the first payment failed";  // the answer block is mapped
    Set("SlipCount", Value::Int(2000000000));                       // a slip of 16 MB
    // Room for the call itself, not for its slip.
    CallOutcome out;
    if (!WithAddressSpaceLimit(size_t{4} << 20, [&] { out = Pay(150); })) return "no address space limit";
    if (out.result.boolean) return "the payment answered true";
    const auto error = LastError(*c_);
    if (error != std::make_pair(500, std::string("Not enough memory for the slip!")))
      return "error " + std::to_string(error.first) + " " + error.second;
    if (!out.params[6].text.empty()) return "the slip parameter was written";
    // The kit took the payment: it is kept, and can be reversed.
    TakeLog();
    if (!CallOk(*c_, "EmergencyReversal", {T(device_)})) return "no reversal";
    if (CallsOf(TakeLog(), "ReversePaymentCancel").size() != 1) return "no cancellation sent";
    return "";
  });
}

TEST_F(PaymentTest, NoMemoryForAnApprovedAnswerFailsClearlyAndKeepsTheOperation) {
  // The kit approves, and its answer (about 1 MB, in the block) does not fit
  // in the memory left: the operation fails with its code and says so, and
  // it is kept, so that an emergency reversal can still act on it. Large
  // blocks are mapped anew, and the heap first gives back its free top.
  const std::string answers = std::string("PaymentAnswer=") + kAnswer + "\nReturnAnswer=" + kRefund +
                              "\nCancelAnswer=" + kRefund + "\n";
  ExpectInChildProcess([&]() -> std::string {
    if (!Pay(10).result.boolean) return "the first payment failed";  // the answer block is mapped
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    struct Case {
      const char* name;
      const char* method;
      const char16_t* locale;
      int code;
      std::string text;
    } cases[] = {
        {"payment", "PayByPaymentCard", u"en_US", 500, "Not enough memory for the answer of StartPayment"},
        {"refund", "ReturnPaymentByPaymentCard", u"en_US", 510,
         "Not enough memory for the answer of ReversePaymentReturn"},
        {"cancellation", "CancelPaymentByPaymentCard", u"ru_RU", 520,
         "Недостаточно памяти для ответа ReversePaymentCancel"},
        {"settlement", "Settlement", u"en_US", 700, "Not enough memory for the answer of Settlement"},
    };
    for (const Case& k : cases) {
      const std::string name = k.name;
      WriteScenario(answers + "AnswerFill=520000\n");
      c_->SetLocale(k.locale);
      const std::vector<Value> args =
          name == "settlement" ? std::vector<Value>{T(device_), T("slip in")}
                               : std::vector<Value>{T(device_), T("card in"), Value::Float(5), T("receipt in"),
                                                    T("RRN1"), T("code in"), T("slip in")};
      // Room for the call itself, not for a copy of its answer.
      CallOutcome out;
      if (!WithAddressSpaceLimit(size_t{384} << 10, [&] { out = CallFull(*c_, k.method, args); }))
        return "no address space limit";
      c_->SetLocale(u"en_US");
      if (out.result.boolean) return name + ": answered true";
      const auto error = LastError(*c_);
      if (error != std::make_pair(k.code, k.text))
        return name + ": error " + std::to_string(error.first) + " " + error.second;
      for (size_t i = 0; i < args.size(); ++i)
        if (!(out.params[i] == args[i])) return name + ": parameter " + std::to_string(i) + " was written";

      // Nothing of that answer is left in the block: a kit that writes
      // nothing and reports 300 units gives a settlement report of zeros.
      WriteScenario("AnswerOffset=600000\nAnswerLength=300\n");
      out = CallFull(*c_, "Settlement", {T(device_), T("slip in")});
      if (!out.result.boolean || !out.params[1].text.empty())
        return name + ": the next answer read \"" + U8(out.params[1].text).substr(0, 60) + "\"";

      WriteScenario(answers);
      TakeLog();
      if (name == "payment") {
        // The payment is kept: the reversal cancels it by its number.
        if (!CallOk(*c_, "EmergencyReversal", {T(device_)})) return "payment: not reversed";
        const auto cancels = CallsOf(TakeLog(), "ReversePaymentCancel");
        if (cancels.size() != 1 || cancels[0].find("transaction=\"202612130017\"") == std::string::npos)
          return "payment: reversal sent " + ::testing::PrintToString(cancels);
      } else if (name == "refund") {
        // The refund is kept: its reversal is refused, not "nothing to reverse".
        auto presser = hostcli::MakeButtonPresser();
        if (presser == nullptr) return "no button presser";
        presser->Arm("OK", "EmergencyReversal");
        CallOk(*c_, "EmergencyReversal", {T(device_)});
        presser->Disarm();
        if (LastError(*c_).first != 600) return "refund: reversal answered " + std::to_string(LastError(*c_).first);
      }
    }
    return "";
  });
}

// What a contract method answered when allocations failed after the kit's
// answer (see failing_allocations.h). The host's blocks for the parameters
// written back are among those allocations: a block the host refuses, or
// a host memory manager that throws, ends the call as the host decided
// (CallAsFunc false for the latter).
struct SweptCall {
  bool failed = false;  // an allocation was made to fail
  bool called = false;  // CallAsFunc's own answer
  bool result = false;  // the method's
};

// Calls the method as the host does, with the failing allocations armed for
// the call itself only: the host's reading of the parameters afterwards
// allocates as usual.
SweptCall CallFailingAllocations(NativeComponent& c, const std::string& method, const std::vector<Value>& args,
                                 long failAt, bool andAfter) {
  std::vector<HostVariant> records(args.size());
  std::vector<std::u16string> storage(args.size());
  for (size_t i = 0; i < args.size(); ++i) hostcli::ValueToRecord(args[i], &records[i], &storage[i]);
  HostVariant result;
  host::SetEmpty(&result);
  const long index = c.FindMethod(hostcli::FromUtf8(method));
  SweptCall out;
  failing_allocations::Arm(failAt, andAfter);
  out.called = c.raw()->CallAsFunc(index, &result, records.data(), static_cast<HostLong>(records.size()));
  out.failed = failing_allocations::Disarm();
  out.result = Value::FromHost(result).boolean;
  for (size_t i = 0; i < records.size(); ++i) {
    void* block = records[i].wideText.text;
    if (records[i].vt == VariantWideText && block != storage[i].data()) c.memory().FreeBlock(&block);
  }
  return out;
}

TEST_F(PaymentTest, AnApprovedOperationStaysReversibleWhateverAllocationFails) {
  // The kit approves; then one allocation fails (each of them in turn, up
  // to the end of the call), or every allocation from one of them on
  // (memory stays exhausted). The operation is kept whatever failed: a
  // payment is cancelled by the emergency reversal, a refund or cancellation
  // is refused as such (600), never "nothing to reverse". A method that
  // fails says why with its code and a text, the settlement too. Answers of
  // many fields as well, whose splitting takes the most memory.
  enum class Reversal { Cancels, Refused, None };
  struct Case {
    const char* name;
    const char* method;
    const char* kitFunction;
    int code;
    Reversal reversal;
    const char* rrn;  // the transaction a refund or cancellation names
  } cases[] = {
      {"payment", "PayByPaymentCard", "StartPayment", 500, Reversal::Cancels, ""},
      {"refund", "ReturnPaymentByPaymentCard", "ReversePaymentReturn", 510, Reversal::Refused, "RRN1"},
      {"cancellation", "CancelPaymentByPaymentCard", "ReversePaymentCancel", 520, Reversal::Refused, "RRN1"},
      {"settlement", "Settlement", "Settlement", 700, Reversal::None, ""},
  };
  std::string manyFields = std::string(kAnswer);
  for (int i = 0; i < 2000; ++i) manyFields += ";Поле:" + std::to_string(i);
  auto presser = hostcli::MakeButtonPresser();
  ASSERT_NE(presser, nullptr);
  for (const std::string& answer : {std::string(kAnswer), manyFields}) {
    WriteScenario("PaymentAnswer=" + answer + "\nReturnAnswer=" + answer + "\nCancelAnswer=" + answer + "\n");
    for (bool andAfter : {false, true}) {
      for (const Case& k : cases) {
        const std::vector<Value> args = k.reversal == Reversal::None ? std::vector<Value>{T(device_), T("")}
                                                                     : CardArgs(device_, 150, k.rrn);
        long failAt = 1;
        for (;; ++failAt) {
          SCOPED_TRACE(std::string(k.name) + (answer.size() > 1000 ? ", 2018 fields" : "") +
                       (andAfter ? ", every allocation from #" : ", allocation #") + std::to_string(failAt));
          const SweptCall call = CallFailingAllocations(*c_, k.method, args, failAt, andAfter);
          if (!call.failed) {
            // Past the call's last allocation: it went through.
            EXPECT_TRUE(call.called && call.result);
            break;
          }
          if (call.called && !call.result) {
            const auto error = LastError(*c_);
            EXPECT_EQ(error.first, k.code);
            EXPECT_TRUE(error.second == "Not enough memory for the slip!" ||
                        error.second == std::string("Not enough memory for the answer of ") + k.kitFunction)
                << error.second;
          }
          TakeLog();
          if (k.reversal == Reversal::Cancels) {
            EXPECT_TRUE(CallOk(*c_, "EmergencyReversal", {T(device_)})) << LastError(*c_).second;
            const auto cancels = CallsOf(TakeLog(), "ReversePaymentCancel");
            ASSERT_EQ(cancels.size(), 1u);
            EXPECT_NE(cancels[0].find("transaction=\"202612130017\""), std::string::npos) << cancels[0];
          } else if (k.reversal == Reversal::Refused) {
            presser->Arm("OK", "EmergencyReversal");
            EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
            presser->Disarm();
            EXPECT_EQ(LastError(*c_).first, 600);
          }
          if (HasFailure() || failAt > 10000) return;
        }
        EXPECT_GT(failAt, 5) << k.name << ": too few allocations after the answer to have tried anything";
      }
    }
  }
  EXPECT_EQ(c_->memory().LiveBlocks(), 0u);
}

TEST_F(PaymentTest, RefundAndCancellationNameTheTransaction) {
  CallOutcome out = CallFull(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, "202612130017"));
  ASSERT_TRUE(out.result.boolean);
  EXPECT_EQ(U8(out.params[4].text), "202612130018");
  EXPECT_EQ(U8(out.params[3].text), "000018");
  EXPECT_EQ(U8(out.params[5].text), "D4E5F6");
  EXPECT_NE(U8(out.params[6].text).find("Подпись:"), std::string::npos);
  out = CallFull(*c_, "ОтменитьПлатежПоПлатежнойКарте", CardArgs(device_, 0, "RRN7"));
  ASSERT_TRUE(out.result.boolean);
  const auto log = TakeLog();
  EXPECT_EQ(CallsOf(log, "ReversePaymentReturn")[0],
            "ReversePaymentReturn transaction=\"202612130017\" count=13 extra=0");
  EXPECT_EQ(CallsOf(log, "ReversePaymentCancel")[0],
            "ReversePaymentCancel transaction=\"RRN7\" count=5 extra=0");
}

TEST_F(PaymentTest, EmergencyReversalOfAPaymentCancelsIt) {
  ASSERT_TRUE(Pay(150.5).result.boolean);
  TakeLog();
  EXPECT_TRUE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
  EXPECT_TRUE(CallOk(*c_, "АварийнаяОтменаОперации", {T(device_)}));
  const auto calls = CallsOf(TakeLog(), "ReversePaymentCancel");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "ReversePaymentCancel transaction=\"202612130017\" count=13 extra=0");
  EXPECT_EQ(calls[1], calls[0]);
  WriteScenario("ReversePaymentCancel=false\nLastError=Host unreachable\n");
  EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
  EXPECT_EQ(LastError(*c_), std::make_pair(520, std::string("Host unreachable")));
}

TEST_F(PaymentTest, RefusedReversalOfARefundIsAnsweredByTheKeptRefund) {
  for (const char16_t* locale : {u"en_US", u"ru_RU"}) {
    SCOPED_TRACE(U8(locale));
    c_->SetLocale(locale);
    const bool russian = locale[0] == u'r';
    CallOutcome refund = CallFull(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, "202612130017"));
    ASSERT_TRUE(refund.result.boolean);
    TakeLog();

    auto presser = hostcli::MakeButtonPresser();
    ASSERT_NE(presser, nullptr);
    presser->Arm("OK", "");
    EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
    const std::vector<hostcli::PressedWindow> windows = presser->Disarm();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, russian ? "Аварийная отмена операции" : "EmergencyReversal");
    ASSERT_FALSE(windows[0].texts.empty());
    EXPECT_EQ(windows[0].texts[0], russian ? "Не удалось отменить return операцию. Попробуйте выполнить ее снова."
                                           : "Can't reverse return operation. Please try it again.");
    EXPECT_EQ(LastError(*c_).first, 600);
    EXPECT_EQ(LastError(*c_).second,
              russian ? "Не удалось отменить последнюю операцию! Попробуйте выполнить ее еще раз."
                      : "Can't reverse last operation! Please, try it again.");
    EXPECT_TRUE(TakeLog().empty());

    // A cancellation is another kind: not replayed; without a number it
    // fails and the replay stays armed.
    EXPECT_FALSE(CallOk(*c_, "CancelPaymentByPaymentCard", CardArgs(device_, 0, "")));
    EXPECT_EQ(LastError(*c_).first, 321);

    // The refund again, without a number: answered from the kept one.
    CallOutcome again = CallFull(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, ""));
    EXPECT_TRUE(again.result.boolean);
    for (int i : {1, 3, 4, 5, 6}) EXPECT_EQ(again.params[i], refund.params[i]) << i;
    EXPECT_TRUE(TakeLog().empty());
    // Once only.
    EXPECT_FALSE(CallOk(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, "")));
    EXPECT_EQ(LastError(*c_).first, 321);
  }
  c_->SetLocale(u"en_US");
}

TEST_F(PaymentTest, ReplayNeedsTheSameTransactionNumber) {
  ASSERT_TRUE(CallOk(*c_, "CancelPaymentByPaymentCard", CardArgs(device_, 0, "RRN1")));
  auto presser = hostcli::MakeButtonPresser();
  presser->Arm("OK", "EmergencyReversal");
  EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
  EXPECT_EQ(presser->Disarm().size(), 1u);
  TakeLog();
  // Another number goes to the kit.
  EXPECT_TRUE(CallOk(*c_, "CancelPaymentByPaymentCard", CardArgs(device_, 0, "OTHER")));
  EXPECT_EQ(CallsOf(TakeLog(), "ReversePaymentCancel").size(), 1u);
}

// A host timer on the host's thread, fired from inside the reversal's box:
// the box's modal loop runs it, as a window's loop runs the host's timers
// and idle handlers. Once the box is up it runs `action` (calls of the
// component) once, then has the box answered with OK.
struct HostTimerInTheBox {
  explicit HostTimerInTheBox(std::function<void()> action) : presser(hostcli::MakeButtonPresser()) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, action] {
      const QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr || !box->isVisible()) return;
      timer.stop();
      ran = true;
      action();
      presser->Arm("OK", "EmergencyReversal");
    });
    timer.start();
  }
  // The boxes answered.
  size_t Answered() { return presser->Disarm().size(); }

  QTimer timer;
  std::unique_ptr<hostcli::ButtonPresser> presser;
  bool ran = false;
};

TEST_F(PaymentTest, RefusedReversalKeepsItsErrorWhateverTheHostCallsFromItsBox) {
  // Each call made from the box sets (or clears) the error; after the box
  // the host reads the reversal's own.
  struct Case {
    const char* name;
    std::function<bool()> call;
    std::pair<int, std::string> inside;  // the inner call's own error
  } cases[] = {
      {"payment", [&] { return Pay(150).result.boolean; }, {0, ""}},
      {"zero payment", [&] { return Pay(0).result.boolean; }, {540, "Zero amount error!"}},
      {"device test", [&] { return CallOk(*c_, "DeviceTest", {T(""), T("")}); }, {0, ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    device_ = OpenDevice(*c_);
    ASSERT_TRUE(CallFull(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, "202612130017")).result.boolean);
    std::pair<int, std::string> inside;
    HostTimerInTheBox host([&] {
      k.call();
      inside = LastError(*c_);
    });
    EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
    EXPECT_TRUE(host.ran);
    EXPECT_EQ(host.Answered(), 1u);
    EXPECT_EQ(inside, k.inside);
    EXPECT_EQ(LastError(*c_), std::make_pair(600, std::string("Can't reverse last operation! Please, try it again.")));
  }
}

TEST_F(PaymentTest, LastDoneFromTheBoxEndsTheApplicationWhenTheReversalReturns) {
  // The host ends its last component from the box: the box goes on running
  // on the application object, and the reversal on its kit library, until
  // the reversal returns; then both end as after the last Done. A process
  // of its own: a crash here is this test's failure alone.
  ExpectInChildProcess([this]() -> std::string {
    if (!CallFull(*c_, "ReturnPaymentByPaymentCard", CardArgs(device_, 0, "202612130017")).result.boolean)
      return "the refund failed";
    const std::string kit = KitFolder() + mpos::kKitBridgeFile;
    auto loaded = [&] {
      void* handle = dlopen(kit.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (handle != nullptr) dlclose(handle);
      return handle != nullptr;
    };
    QCoreApplication* const app = QCoreApplication::instance();
    QCoreApplication* appAfterDone = nullptr;
    bool kitAfterDone = false;
    HostTimerInTheBox host([&] {
      c_->Done();
      appAfterDone = QCoreApplication::instance();
      kitAfterDone = loaded();
    });
    const bool reversed = CallOk(*c_, "EmergencyReversal", {T(device_)});
    if (!host.ran) return "the host timer did not run in the box";
    if (appAfterDone != app || !kitAfterDone) return "the application or the kit ended under the box";
    if (host.Answered() != 1) return "the box was not answered";
    if (reversed) return "the reversal answered true";
    if (QCoreApplication::instance() != nullptr) return "the application outlived the reversal";
    if (loaded()) return "the kit library outlived the reversal";
    return "";
  });
}

TEST_F(PaymentTest, SettlementReportWithCopies) {
  WriteScenario("SettlementReport=Итоги дня\\r\\nСумма: 450.00\n");
  struct Case {
    int copies;
    std::string slip;
  } cases[] = {{1, "Итоги дня\r\nСумма: 450.00"},
               {0, "Итоги дня\r\nСумма: 450.00"},
               {2, "Итоги дня\r\nСумма: 450.00\r\n[cut]\r\nИтоги дня\r\nСумма: 450.00"}};
  Set("SlipWidth", Value::Int(28));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.copies);
    Set("SlipCount", Value::Int(k.copies));
    CallOutcome out = CallFull(*c_, "ИтогиДняПоКартам", {T(device_), T("")});
    EXPECT_TRUE(out.result.boolean);
    EXPECT_EQ(U8(out.params[1].text), k.slip);
  }
  EXPECT_EQ(CallsOf(TakeLog(), "Settlement")[0], "Settlement width=28");
  WriteScenario("Settlement=false\nLastError=Batch not closed\n");
  EXPECT_FALSE(CallOk(*c_, "Settlement", {T(device_), T("")}));
  EXPECT_EQ(LastError(*c_), std::make_pair(700, std::string("Batch not closed")));
}

TEST_F(PaymentTest, PreauthorisationIsRefused) {
  for (const char* method : {"AuthorisationByPaymentCard", "AuthConfirmationByPaymentCard",
                             "ОтменитьПреавторизациюПоПлатежнойКарте"}) {
    SCOPED_TRACE(method);
    const std::vector<Value> args = CardArgs("not even the device", 10, "RRN");
    CallOutcome out = CallFull(*c_, method, args);
    EXPECT_FALSE(out.result.boolean);
    EXPECT_EQ(LastError(*c_), std::make_pair(800, std::string("Current action unavailable!")));
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(out.params[i], args[i]);
  }
  c_->SetLocale(u"ru_RU");
  CallOk(*c_, "AuthorisationByPaymentCard", CardArgs(device_, 10));
  EXPECT_EQ(LastError(*c_).second, "Данное действие недоступно!");
  c_->SetLocale(u"en_US");
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(PaymentTest, ClosedOrOtherDeviceLeavesTheLastOperation) {
  ASSERT_TRUE(Pay(150.5).result.boolean);
  for (const char* method : {"PayByPaymentCard", "ReturnPaymentByPaymentCard", "CancelPaymentByPaymentCard"}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(CallOk(*c_, method, CardArgs("{other}", 1, "RRN")));
    EXPECT_EQ(LastError(*c_).first, 310);
  }
  EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T("{other}")}));
  EXPECT_EQ(LastError(*c_), std::make_pair(310, std::string("Current device ID isn't valid!")));
  ASSERT_TRUE(CallOk(*c_, "Close", {T(device_)}));
  EXPECT_FALSE(CallOk(*c_, "EmergencyReversal", {T(device_)}));
  EXPECT_EQ(LastError(*c_).first, 320);
  EXPECT_FALSE(CallOk(*c_, "Settlement", {T(device_), T("")}));
  EXPECT_EQ(LastError(*c_).first, 320);
  // The record survives Close and a new Open.
  const std::string device = U8(CallFull(*c_, "Open", {T("")}).params[0].text);
  TakeLog();
  EXPECT_TRUE(CallOk(*c_, "EmergencyReversal", {T(device)}));
  EXPECT_EQ(CallsOf(TakeLog(), "ReversePaymentCancel")[0],
            "ReversePaymentCancel transaction=\"202612130017\" count=13 extra=0");
}

}  // namespace
}  // namespace mpos_test
