// The mPOS driver reached the way a COM host reaches it: through the host
// stand-in's COM path (DllRegisterServer, the class of "AddIn.mPosQuvo" read
// from the registry stand-in, the class factory, IInitDone and
// ILanguageExtender with safe arrays of variants), with the kit stand-in
// behind the driver.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "com_component.h"
#include "com_library.h"
#include "com_test_support.h"
#include "failing_allocations.h"
#include "host_fp_expect.h"
#include "unit_for_unit_texts.h"

namespace mposcom::testing {
namespace {

using hostcli::ComComponent;
using hostcli::kHostFpStates;
using hostcli::UnderHostFpState;
using hostcli::Value;

// Amounts of the floating-point state test (at the end): the variant bit
// for bit as a host makes it.
struct AmountRow {
  const char* name;
  // Writes the amount into element 2 of the payment's array, which arrives already cleared, so a
  // row that leaves the variant alone sends VT_EMPTY.
  std::function<void(VARIANT*)> set;
  const char* sent;  // the kit's log line; null: refused (1002)
};

// Copies the exact bits with memcpy, so a NaN reaches the variant unchanged, with no
// floating-point load or conversion between the constant and the field.
void R8Bits(VARIANT* v, uint64_t bits) {
  v->vt = VT_R8;
  std::memcpy(&v->dblVal, &bits, sizeof bits);
}
// The 32-bit counterpart for VT_R4 rows: the float's own bits are stored, never widened to a
// double first.
void R4Bits(VARIANT* v, uint32_t bits) {
  v->vt = VT_R4;
  std::memcpy(&v->fltVal, &bits, sizeof bits);
}
// Plain assignment is enough for finite numbers and infinity, which keep their value exactly.
void R8(VARIANT* v, double value) {
  v->vt = VT_R8;
  v->dblVal = value;
}

// Each row is paid once under every host floating-point state. A row with a null sent expects
// false, one 1002 report and no StartPayment in the kit log. The other rows expect true and their
// exact log line. The rows that are not VT_R8 show that each kind turns into the same amount text;
// for example, VT_I4 150 is sent as amount=150.
const AmountRow kAmounts[] = {
    {"VT_R8 quiet NaN", [](VARIANT* v) { R8Bits(v, 0x7FF8000000000000ull); }, nullptr},
    {"VT_R8 signalling NaN", [](VARIANT* v) { R8Bits(v, 0x7FF4000000000000ull); }, nullptr},
    {"VT_R4 quiet NaN", [](VARIANT* v) { R4Bits(v, 0x7FC00000u); }, nullptr},
    {"VT_R4 signalling NaN", [](VARIANT* v) { R4Bits(v, 0x7FA00000u); }, nullptr},
    {"VT_R8 infinity", [](VARIANT* v) { R8(v, std::numeric_limits<double>::infinity()); }, nullptr},
    {"1e308", [](VARIANT* v) { R8(v, 1e308); }, nullptr},
    {"DBL_MAX", [](VARIANT* v) { R8(v, DBL_MAX); }, nullptr},
    {"negative", [](VARIANT* v) { R8(v, -5.25); }, "StartPayment amount=-5.25 extra=0"},
    {"sub-kopeck", [](VARIANT* v) { R8(v, 0.004); }, "StartPayment amount=0.004 extra=0"},
    {"1.115", [](VARIANT* v) { R8(v, 1.115); }, "StartPayment amount=1.115 extra=0"},
    {"0.57", [](VARIANT* v) { R8(v, 0.57); }, "StartPayment amount=0.57 extra=0"},
    {"VT_R4 0.57",
     [](VARIANT* v) {
       // 0.57f is not exactly 0.57, yet the expected line is amount=0.57, so the float's widened
       // digits must not reach the kit.
       v->vt = VT_R4;
       v->fltVal = 0.57f;
     },
     "StartPayment amount=0.57 extra=0"},
    {"VT_I4 150",
     [](VARIANT* v) {
       // An integer amount is sent without a decimal part.
       v->vt = VT_I4;
       v->lVal = 150;
     },
     "StartPayment amount=150 extra=0"},
    {"text 0.57", [](VARIANT* v) { Var::Text(v, u"0.57"); }, "StartPayment amount=0.57 extra=0"},
    {"text that is no number", [](VARIANT* v) { Var::Text(v, u"abc"); }, nullptr},
    {"VT_BOOL true",
     [](VARIANT* v) {
       // VARIANT_TRUE is -1 in the variant, yet the expected amount is 1, so a boolean counts as 1
       // and not as its raw value.
       v->vt = VT_BOOL;
       v->boolVal = VARIANT_TRUE;
     },
     "StartPayment amount=1 extra=0"},
    {"VT_EMPTY", [](VARIANT*) {}, nullptr},
};

class ComPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Exports().canUnloadNow, nullptr);  // keeps the library loaded
    // The folder is fresh and empty, so no scenario exists until a test writes one, and the log
    // holds only this test's calls.
    folder = NewFolder("kit");
    kitLog = folder + "/PexoWrapper.log";
    // The overwrite flag 1 replaces the previous test's paths in the process-wide environment.
    setenv("PEXO_SCENARIO", (folder + "/scenario.txt").c_str(), 1);
    setenv("PEXO_LOG", kitLog.c_str(), 1);
  }

  std::unique_ptr<ComComponent> Open(bool offersErrorLog = true) {
    std::string error;
    auto component = hostcli::OpenComAddIn(LibraryPath(), u"AddIn.mPosQuvo", &error, offersErrorLog);
    EXPECT_NE(component, nullptr) << error;
    return component;
  }

  // A missing name records a failure and returns -1 cast to LONG, which the following call then
  // receives.
  LONG Method(ComComponent& c, const std::u16string& name) {
    const long index = c.FindMethod(name);
    EXPECT_GE(index, 0) << "no method " << hostcli::ToUtf8(name);
    return static_cast<LONG>(index);
  }

  // Sets the connection settings and opens the device; its identifier.
  std::u16string OpenDevice(ComComponent& c) {
    // The three settings that Open needs, set in this order, each of which must answer true.
    for (const auto& [key, value] : {std::pair<std::u16string, std::u16string>{u"Email", u"cashier@example.ru"},
                                     {u"Password", u"secret"},
                                     {u"ReaderType", u"R42"}}) {
      const auto set = c.Call(u"SetParameter", {Value::Text(key), Value::Text(value)});
      EXPECT_TRUE(set.result.boolean) << hostcli::ToUtf8(key);
    }
    // Open's single text parameter is in-out: the driver writes the new device's identifier into
    // it, and it is read back from params.
    const auto open = c.Call(u"Open", {Value::Text(u"")});
    EXPECT_TRUE(open.result.boolean);
    return open.params.at(0).text;
  }

  std::string folder;
  std::string kitLog;
};

TEST_F(ComPathTest, CreatedThroughTheExportsAnswersVersionAndRussianRightAfterInit) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  EXPECT_EQ(c->Info(), "2000");
  EXPECT_EQ(c->lastResult(), S_OK);
  EXPECT_EQ(c->ExtensionName(), u"mPosQuvo");
  EXPECT_EQ(c->MethodCount(), 24);
  EXPECT_EQ(c->PropCount(), 7);

  // GetDescription: every element goes back, in the host's types or the
  // driver's: a VT_I2 comes back as VT_I4, VT_BOOL true as 1.
  Params p(7);
  // Elements 0, 1, 2 and 6 are empty texts for the driver to fill; elements 3 to 5 carry other
  // kinds to show how write-back treats them.
  for (LONG i : {0, 1, 2, 6}) p.SetText(i, u"");
  p[3].vt = VT_I2;
  p[3].iVal = 1;
  p[4].vt = VT_BOOL;
  p[4].boolVal = VARIANT_TRUE;
  p[5].vt = VT_BOOL;
  p[5].boolVal = VARIANT_FALSE;
  Var result;
  // The method is found by its Russian name, and the driver rewrites the host's safe array in
  // place.
  ASSERT_EQ(c->extender()->CallAsFunc(Method(*c, u"ПолучитьОписание"), &result, p.get()), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(p.Text(1), u"Поддержка mPosQuvo эквайринга") << "Russian without the host setting a locale";
  EXPECT_EQ(p.Text(2), u"ЭквайринговыйТерминал");
  // The VT_I2 sent in element 3 comes back as VT_I4 holding the driver's own value, so write-back
  // replaces the host's type instead of keeping it.
  EXPECT_EQ(p[3].vt, VT_I4);
  EXPECT_EQ(p[3].lVal, 2002);
  EXPECT_EQ(p[4].vt, VT_BOOL);
  EXPECT_EQ(p[4].boolVal, 1) << "true is 1 on this path";
  // Element 5 went in as false and still comes back as 1, because the driver writes its own value
  // over it.
  EXPECT_EQ(p[5].boolVal, 1);

  // No device was opened, so Close runs but answers false, and GetLastError then gives code 320
  // with the Russian closed-device text.
  const auto close = c->Call(u"Close", {Value::Text(u"{nothing}")});
  EXPECT_TRUE(close.called);
  EXPECT_FALSE(close.result.boolean);
  const auto error = c->Call(u"GetLastError", {Value::Text(u"")});
  EXPECT_EQ(error.result.rawType, VT_I4);
  EXPECT_EQ(error.result.integer, 320);
  EXPECT_EQ(error.params.at(0).text, u"Устройство закрыто!");
  c->Done();
}

TEST_F(ComPathTest, PaymentWritesAllSevenElementsBack) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  const std::u16string device = OpenDevice(*c);
  // An identifier has 38 characters, the length of a braced GUID text such as kClassIdText.
  ASSERT_EQ(device.size(), 38u);

  Params p(7);
  p.SetText(0, device);
  p.SetText(1, u"");
  p[2].vt = VT_I2;  // the host may give the amount as any number
  p[2].iVal = 150;
  for (LONG i : {3, 4, 5, 6}) p.SetText(i, u"");
  Var result;
  // No scenario has been written yet, so the kit approves and fills the card, receipt and
  // transaction fields checked below.
  ASSERT_EQ(c->extender()->CallAsFunc(Method(*c, u"ОплатитьПлатежнойКартой"), &result, p.get()), S_OK);
  ASSERT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 1);
  EXPECT_EQ(p[0].vt, VT_BSTR) << "the in-only device identifier is written back too";
  EXPECT_EQ(p.Text(0), device);
  EXPECT_EQ(p.Text(1), u"**** **** **** 4242");
  EXPECT_EQ(p[2].vt, VT_R8) << "the amount comes back as the driver's number";
  // 150 sent as VT_I2 comes back as the double 150.0, which compares exactly.
  EXPECT_EQ(p[2].dblVal, 150.0);
  EXPECT_EQ(p.Text(3), u"000017");
  EXPECT_EQ(p.Text(4), u"202612130017");
  EXPECT_EQ(p.Text(5), u"A1B2C3");
  EXPECT_NE(p.Text(6).find(u"Код подтверждения:"), std::u16string::npos);
  // The kit log shows that the VT_I2 amount was sent on as 150; the whole log is printed if the
  // check fails.
  EXPECT_NE(ReadFile(kitLog).find("StartPayment amount=150"), std::string::npos) << ReadFile(kitLog);

  // A declined payment: false in the result, still S_OK.
  std::ofstream(folder + "/scenario.txt") << "StartPayment=false\nLastError=Card declined\n";
  // The scenario written just above is in effect for this call, and the array filled by the first
  // payment is sent again as it is.
  Var declined;
  // The English name reaches the same method as the Russian one used above.
  ASSERT_EQ(c->extender()->CallAsFunc(Method(*c, u"PayByPaymentCard"), &declined, p.get()), S_OK);
  EXPECT_EQ(declined.vt, VT_BOOL);
  EXPECT_EQ(declined.boolVal, 0);
  const auto error = c->Call(u"GetLastError", {Value::Text(u"")});
  // A refusal by the kit appears in GetLastError as code 500 with the kit's own text.
  EXPECT_EQ(error.result.integer, 500);
  EXPECT_EQ(error.params.at(0).text, u"Card declined");
  c->Done();
}

TEST_F(ComPathTest, AnApprovedPaymentStaysReversibleWhenMemoryRunsOut) {
  // The kit approves; then one allocation fails (each in turn, to the end
  // of the call), or every one from it on. The payment is kept whatever
  // failed, and the emergency reversal cancels it; a payment that fails
  // says why, in the Russian this path starts with.
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  const std::u16string device = OpenDevice(*c);
  const LONG pay = Method(*c, u"PayByPaymentCard");
  // The first pass fails only allocation number failAt; the second pass fails that allocation and
  // every later one.
  for (bool andAfter : {false, true}) {
    long failAt = 1;
    // failAt steps 1, 2, 3 and so on until the armed allocation is never reached.
    for (;; ++failAt) {
      SCOPED_TRACE((andAfter ? "every allocation from #" : "allocation #") + std::to_string(failAt));
      Params p(7);
      p.SetText(0, device);
      p[2].vt = VT_R8;
      p[2].dblVal = 150;
      for (LONG i : {1, 3, 4, 5, 6}) p.SetText(i, u"");
      Var result;
      // Arming just before CallAsFunc makes the count start at the payment call, after this
      // round's own Params and Var were allocated.
      failing_allocations::Arm(failAt, andAfter);
      const HRESULT hr = c->extender()->CallAsFunc(pay, &result, p.get());
      // Disarm reports whether the armed allocation happened. False means the call made fewer than
      // failAt allocations, so every position has been tried.
      if (!failing_allocations::Disarm()) {
        // Past the call's last allocation: it went through.
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(result.boolVal, 1);
        break;
      }
      // Only a false answer with S_OK is checked for one of the two Russian out-of-memory texts;
      // other outcomes go straight on to the reversal.
      if (hr == S_OK && result.vt == VT_BOOL && result.boolVal == 0) {
        const auto error = c->Call(u"GetLastError", {Value::Text(u"")});
        EXPECT_EQ(error.result.integer, 500);
        const std::u16string text = error.params.at(0).text;
        EXPECT_TRUE(text == u"Недостаточно памяти для слип-чека!" || text == u"Недостаточно памяти для ответа StartPayment")
            << hostcli::ToUtf8(text);
      }
      // Removing the log means a ReversePaymentCancel line found next comes from this round's
      // reversal and not from an earlier one.
      std::remove(kitLog.c_str());
      // Whatever failed, the driver must still know the transaction the kit approved, so the
      // reversal names it.
      EXPECT_TRUE(c->Call(u"EmergencyReversal", {Value::Text(device)}).result.boolean);
      EXPECT_NE(ReadFile(kitLog).find("ReversePaymentCancel transaction=\"202612130017\""), std::string::npos);
      // Stops at the first failing round so the output stays short, and after 10000 rounds so a
      // call whose allocations never end cannot loop forever.
      if (HasFailure() || failAt > 10000) break;
    }
    // If the loop ended within five rounds, the call made too few allocations for the test to
    // prove anything.
    EXPECT_GT(failAt, 5) << "too few allocations after the answer to have tried anything";
  }
  c->Done();
}

TEST_F(ComPathTest, TextsStartingWithAByteOrderMarkAreTakenAsGiven) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  OpenDevice(*c);  // the password and reader type
  // The helper sends texts that begin with a byte order mark and checks the kit's lines. The
  // lambda hands over the lines written since the last read and removes the file, so each check
  // sees only its own calls.
  mpos_test::ExpectTextsTakenUnitForUnit(*c, [this] {
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(kitLog));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    std::remove(kitLog.c_str());
    return lines;
  });
  c->Done();
}

TEST_F(ComPathTest, CallAsProcConvertsAndWritesBackWithoutAResult) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  Params p(2);
  p.SetText(0, u"SlipWidth");
  // The value goes in as VT_I2 although the driver's parameter is text.
  p[1].vt = VT_I2;
  p[1].iVal = 32;
  // CallAsProc has no result variant, yet the parameters are still converted and written back.
  ASSERT_EQ(c->extender()->CallAsProc(Method(*c, u"SetParameter"), p.get()), S_OK);
  EXPECT_EQ(p[1].vt, VT_BSTR) << "the driver's text parameter comes back as text";
  EXPECT_EQ(p.Text(1), u"32");
  Value width;
  // The Russian property name reads the setting that the English SlipWidth name just changed, now
  // as an integer.
  ASSERT_TRUE(c->GetPropVal(c->FindProp(u"ШиринаЧека"), &width));
  EXPECT_EQ(width.rawType, VT_I4);
  EXPECT_EQ(width.integer, 32);
  c->Done();
}

TEST_F(ComPathTest, HresultsOfTheEdgeCases) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  ILanguageExtender* x = c->extender();

  EXPECT_EQ(c->FindProp(u"NoSuchProperty"), -1);
  EXPECT_EQ(c->lastResult(), S_FALSE) << "a property not found answers 1";
  // The lower-case name is not found, so method lookup is case-sensitive.
  EXPECT_EQ(c->FindMethod(u"paybypaymentcard"), -1);
  EXPECT_EQ(c->lastResult(), S_OK) << "a method not found answers 0";
  const long email = c->FindProp(u"Email");
  EXPECT_EQ(c->lastResult(), S_OK);
  // The second argument picks the name's language: 0 gives the English name here, and 1 gives the
  // Russian one two checks below.
  EXPECT_EQ(c->PropName(email, 0), u"Email");
  EXPECT_EQ(c->lastResult(), S_FALSE) << "GetPropName answers 1, with the name";
  EXPECT_EQ(c->MethodName(Method(*c, u"PayByPaymentCard"), 1), u"ОплатитьПлатежнойКартой");
  EXPECT_EQ(c->lastResult(), S_OK);

  Var value;
  Var::Text(&value, u"5");
  // SetPropVal answers S_FALSE whether the text converts or not, so only the read-back tells the
  // cases apart: the count stays 5 after abc is refused.
  EXPECT_EQ(x->SetPropVal(c->FindProp(u"SlipCount"), &value), S_FALSE) << "accepted, still 1";
  VariantClear(&value);
  Var::Text(&value, u"abc");
  EXPECT_EQ(x->SetPropVal(c->FindProp(u"SlipCount"), &value), S_FALSE) << "refused, also 1";
  Var count;
  EXPECT_EQ(x->GetPropVal(c->FindProp(u"SlipCount"), &count), S_OK);
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, 5);

  Var def;
  def.vt = VT_I4;
  def.lVal = 77;
  // Parameter 2 of the payment has no default: the call answers S_FALSE and does not touch def.
  EXPECT_EQ(x->GetParamDefValue(Method(*c, u"PayByPaymentCard"), 2, &def), S_FALSE);
  EXPECT_EQ(def.vt, VT_I4) << "the host's variant is left as it was";
  EXPECT_EQ(def.lVal, 77);
  BOOL flag = 0;
  // HasRetVal answers S_FALSE yet sets the flag to 1, so a caller must read the flag and not the
  // HRESULT.
  EXPECT_EQ(x->HasRetVal(Method(*c, u"Close"), &flag), S_FALSE);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(x->IsPropWritable(email, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  LONG n = 0;
  // Settlement takes two parameters, matching the two texts sent to it in the floating-point test.
  EXPECT_EQ(x->GetNParams(Method(*c, u"Settlement"), &n), S_OK);
  EXPECT_EQ(n, 2);

  // A failing contract method is no failing operation.
  Params p(7);
  Var result;
  // Seven empty variants make the preauthorisation answer false, yet the call still returns S_OK.
  EXPECT_EQ(x->CallAsFunc(Method(*c, u"ПреавторизацияПоПлатежнойКарте"), &result, p.get()), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 0);

  ComPtr<IUnknown> locale;
  EXPECT_EQ(c->unknown()->QueryInterface(IID_ILocale, locale.out()), S_OK);
  ComPtr<IUnknown> link;
  EXPECT_EQ(c->unknown()->QueryInterface(IID_IPropertyLink, link.out()), E_NOINTERFACE);
  c->Done();
}

TEST_F(ComPathTest, TypeMismatchReachesTheHostsErrorLog) {
  auto c = Open();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  const std::u16string device = OpenDevice(*c);
  // Parameter 3, counting from 1, is the amount, and the text abc does not convert to a number.
  const auto pay = c->Call(u"PayByPaymentCard", {Value::Text(device), Value::Text(u""), Value::Text(u"abc"),
                                                 Value::Text(u""), Value::Text(u""), Value::Text(u""),
                                                 Value::Text(u"")});
  EXPECT_TRUE(pay.called);
  EXPECT_EQ(pay.result.rawType, VT_BOOL);
  EXPECT_FALSE(pay.result.boolean);
  // Exactly one report reaches the host's IErrorLog, naming the component as its source and
  // leaving the property empty.
  ASSERT_EQ(c->connection().errors.size(), 1u);
  const auto& e = c->connection().errors[0];
  EXPECT_EQ(e.code, 1002);
  EXPECT_EQ(e.source, u"mPosQuvo");
  EXPECT_EQ(e.description, u"Несовпадение типов. Метод \"PayByPaymentCard\" параметр 3");
  EXPECT_EQ(e.property, u"");
  // The mismatch is caught before the kit is reached.
  EXPECT_EQ(ReadFile(kitLog).find("StartPayment"), std::string::npos) << "the method did not run";
  c->Done();
  // references counts the connection's AddRef and Release calls, so zero after Done means every
  // interface taken from it, IErrorLog included, was released.
  EXPECT_EQ(c->connection().references(), 0) << "Done gave the error log back";
}

TEST_F(ComPathTest, ConnectionWithoutErrorLog) {
  auto c = Open(false);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  // Without IErrorLog offered, Init holds no lasting reference to the connection.
  EXPECT_EQ(c->connection().references(), 0);
  // Here the mismatch is a VT_EMPTY amount.
  const auto pay = c->Call(u"PayByPaymentCard", {Value::Text(u""), Value::Text(u""), Value::Empty(),
                                                 Value::Text(u""), Value::Text(u""), Value::Text(u""),
                                                 Value::Text(u"")});
  EXPECT_TRUE(pay.called) << "a mismatch with nowhere to report it is still answered";
  EXPECT_FALSE(pay.result.boolean);
  EXPECT_TRUE(c->connection().errors.empty());
  c->Done();
  EXPECT_EQ(c->connection().references(), 0);
}

TEST_F(ComPathTest, TwoObjectsShareTheStartUpStateAndAllReferencesGoBack) {
  // The application object must not exist yet, or the checks below on which call starts and ends
  // it would prove nothing.
  ASSERT_EQ(QCoreApplication::instance(), nullptr) << "this test program runs no application object";
  auto first = Open();
  auto second = Open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->unknown(), second->unknown());
  ASSERT_TRUE(first->Init());
  QCoreApplication* application = QCoreApplication::instance();
  ASSERT_NE(application, nullptr) << "the first Init starts the application object";
  ASSERT_TRUE(second->Init());
  EXPECT_EQ(QCoreApplication::instance(), application) << "one application object for both";
  // The second object's last error starts empty.
  EXPECT_EQ(second->Call(u"GetLastError", {Value::Text(u"")}).params.at(0).text, u"");
  // With no device open, Отключить answers false and sets the closed-device text on the second
  // object.
  const auto close = second->Call(u"Отключить", {Value::Text(u"")});
  EXPECT_FALSE(close.result.boolean);
  EXPECT_EQ(second->Call(u"GetLastError", {Value::Text(u"")}).params.at(0).text, u"Устройство закрыто!");

  // Done on one object keeps the shared application running; only the last Done ends it, so Init
  // and Done are counted across objects.
  first->Done();
  EXPECT_EQ(QCoreApplication::instance(), application) << "the second object still runs";
  second->Done();
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "the last Done ends the application object";
  EXPECT_EQ(first->connection().references(), 0);
  EXPECT_EQ(second->connection().references(), 0);

  ASSERT_NE(Exports().canUnloadNow, nullptr);
  // Each ComComponent still holds its COM object until reset, so the library must not report that
  // it can unload.
  EXPECT_EQ(Exports().canUnloadNow(), S_FALSE) << "the host still holds both objects";
  first.reset();
  EXPECT_EQ(Exports().canUnloadNow(), S_FALSE);
  second.reset();
  EXPECT_EQ(Exports().canUnloadNow(), S_OK) << "every reference went back to zero";
}

// Under every host floating-point state, with a kit stand-in that loads
// control of its own (x87 0x1372, MXCSR 0x1900) at load, in its calls and at
// unload: the server's exports, the add-in's operations and its release
// give the host its own state back; amounts that are no finite number (or
// too large for any kopeck count) are refused before the kit, the others
// reach it the same. Without the mend an unmasked exception traps (SIGFPE).
TEST_F(ComPathTest, UnderEveryHostFpStateTheStateComesBackAndNoNumberIsRefused) {
  // Written before any object is created, so the kit's own control words apply from the kit's load
  // on.
  std::ofstream(folder + "/scenario.txt") << "FpControl=1372 1900\n";
  // Returns the kit log collected so far and deletes the file, so each amount row sees only its
  // own lines.
  auto takeLog = [&] {
    const std::string text = ReadFile(kitLog);
    std::remove(kitLog.c_str());
    return text;
  };
  // A new component for each host state, so creation, release and unloading are each checked under
  // every state.
  for (const hostcli::HostFpState& state : kHostFpStates) {
    SCOPED_TRACE(state.name);
    // Runs one step with the host's state loaded and then checks that the same state is back; the
    // step name labels any failure.
    auto under = [&](const char* step, const std::function<void()>& call) {
      SCOPED_TRACE(step);
      mpos_test::ExpectHostStateBack(state.control, UnderHostFpState(state.control, call));
    };
    std::unique_ptr<ComComponent> c;
    std::string error;
    // Even creating the object must hand the host its own state back.
    under("created", [&] { c = hostcli::OpenComAddIn(LibraryPath(), u"AddIn.mPosQuvo", &error); });
    ASSERT_NE(c, nullptr) << error;
    bool ok = false;
    under("Init", [&] { ok = c->Init(); });
    ASSERT_TRUE(ok);
    hostcli::CallOutcome out;
    for (const auto& [key, value] : {std::pair<std::u16string, std::u16string>{u"Email", u"cashier@example.ru"},
                                     {u"Password", u"secret"},
                                     {u"ReaderType", u"R42"}})
      under("SetParameter", [&] { out = c->Call(u"SetParameter", {Value::Text(key), Value::Text(value)}); });
    under("Open", [&] { out = c->Call(u"Open", {Value::Text(u"")}); });
    ASSERT_TRUE(out.result.boolean);
    const std::u16string device = out.params.at(0).text;
    const LONG pay = static_cast<LONG>(c->FindMethod(u"PayByPaymentCard"));
    // Drops the set-up calls' lines before the amount rows.
    takeLog();

    for (const AmountRow& row : kAmounts) {
      SCOPED_TRACE(row.name);
      c->connection().errors.clear();
      Params params(7);
      // Each row starts from seven texts, the device identifier first.
      for (LONG i = 0; i < 7; ++i) params.SetText(i, i == 0 ? std::u16string_view(device) : u"");
      // Clears the empty text at index 2 so that the row's setter writes into an empty variant and
      // frees nothing.
      VariantClear(&params[2]);
      row.set(&params[2]);
      Var result;
      HRESULT hr = E_FAIL;
      under("PayByPaymentCard", [&] { hr = c->extender()->CallAsFunc(pay, &result, params.get()); });
      EXPECT_EQ(hr, S_OK) << "a refused amount is the method's failure, not the call's";
      EXPECT_EQ(result.vt, VT_BOOL);
      const std::string log = takeLog();
      if (row.sent == nullptr) {
        EXPECT_EQ(result.boolVal, 0);
        // A refusal means exactly one 1002 report and no StartPayment line, so the kit never saw
        // the amount.
        ASSERT_EQ(c->connection().errors.size(), 1u);
        EXPECT_EQ(c->connection().errors[0].code, 1002);
        EXPECT_EQ(log.find("StartPayment"), std::string::npos) << log;
        continue;
      }
      EXPECT_EQ(result.boolVal, 1);
      EXPECT_TRUE(c->connection().errors.empty());
      // The newline ends the match, so amount=0.57 cannot also match a longer printed amount.
      EXPECT_NE(log.find(std::string(row.sent) + "\n"), std::string::npos) << log;
    }

    // The rest of the object's life, release and unloading included, must also give the host its
    // state back.
    under("Settlement", [&] { out = c->Call(u"Settlement", {Value::Text(device), Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("Close", [&] { out = c->Call(u"Close", {Value::Text(device)}); });
    EXPECT_TRUE(out.result.boolean);
    under("Done", [&] { c->Done(); });
    under("released", [&] { c.reset(); });
    HRESULT unloadable = S_FALSE;
    under("DllCanUnloadNow", [&] { unloadable = Exports().canUnloadNow(); });
    // With the component released, the library must report that it can unload under this state
    // too.
    EXPECT_EQ(unloadable, S_OK);
  }
}

}  // namespace
}  // namespace mposcom::testing
