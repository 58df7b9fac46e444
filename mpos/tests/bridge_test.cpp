// The reflection bridge as the host sees it: name tables, the exact type
// names of the driver's methods, conversions in both directions, write-back
// of every parameter and the type-mismatch report.
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

#include "acquiring_contract.h"
#include "driver_fixture.h"
#include "slot_call.h"

namespace mpos_test {
namespace {

using hostcli::CallOutcome;

// BridgeTest adds nothing to DriverTest; it only groups these tests under their own name while
// reusing the set-up that keeps the driver loaded and prepares the temporary folder.
class BridgeTest : public DriverTest {};

TEST_F(BridgeTest, NamesAreFoundOnlyAfterInit) {
  // Open(false) skips Init, so the name tables are still empty: every lookup below, English,
  // Russian or property, answers -1 until Init succeeds.
  auto c = Open(false);
  EXPECT_EQ(c->FindMethod(u"GetVersion"), -1);
  EXPECT_EQ(c->FindMethod(u"ПолучитьНомерВерсии"), -1);
  EXPECT_EQ(c->FindProp(u"SlipWidth"), -1);
  ASSERT_TRUE(c->Init());
  EXPECT_EQ(c->Info(), "3560");
  EXPECT_EQ(c->ExtensionName(), u"mPosQuvo");
  // The 24 methods are the object base's own entries followed by the contract methods, and the 7
  // properties are objectName followed by the driver's six.
  EXPECT_EQ(c->MethodCount(), 24);
  EXPECT_EQ(c->PropCount(), 7);
  // "destroyed" at index 1 shows that the object base's entries sit at the front of the same table
  // and are found by name like any other.
  EXPECT_EQ(c->FindMethod(u"destroyed"), 1);
  // Lookups are case-sensitive: the lower-case spellings of names found elsewhere answer -1.
  EXPECT_EQ(c->FindMethod(u"getversion"), -1);
  EXPECT_EQ(c->FindProp(u"slipwidth"), -1);
}

TEST_F(BridgeTest, ContractMethodsByBothNames) {
  auto c = Open();
  // Contract methods follow the object base's five entries in kContractMethods order, so the first
  // sits at index 5 and the i-th at 5 + i.
  for (int i = 0; i < host::kContractMethodCount; ++i) {
    const host::ContractMethod& m = host::kContractMethods[i];
    SCOPED_TRACE(U8(m.englishName));
    const long index = c->FindMethod(m.englishName);
    EXPECT_EQ(index, 5 + i);
    EXPECT_EQ(c->FindMethod(m.russianName), index);
    // Language 0 gives the English name and language 1 the Russian alias; both names lead back to
    // the same index.
    EXPECT_EQ(c->MethodName(index, 0), m.englishName);
    EXPECT_EQ(c->MethodName(index, 1), m.russianName);
    EXPECT_EQ(c->ParamCount(index), m.paramCount);
  }
  // Every index from 0 to 23 reports a return value, the object base's entries included; 24 (one
  // past the end) and -1 report none.
  for (long i = 0; i < 24; ++i) EXPECT_TRUE(c->HasRetVal(i)) << i;
  EXPECT_FALSE(c->HasRetVal(24));
  EXPECT_FALSE(c->HasRetVal(-1));
  // An entry with no alias answers language 1 with its own name instead of an empty text.
  EXPECT_EQ(c->MethodName(2, 1), u"objectNameChanged");  // no alias: the name itself
  // Outside: an empty text, still a block of the host's.
  const size_t before = c->memory().AllocationCount();
  EXPECT_EQ(c->MethodName(99, 0), u"");
  EXPECT_EQ(c->PropName(99, 1), u"");
  EXPECT_EQ(c->memory().AllocationCount(), before + 2);
  EXPECT_TRUE(c->memory().Faults().empty());
}

// Each row gives the English name, its alias and the index; Email's alias is the same word, and
// index 0 is left to objectName.
TEST_F(BridgeTest, PropertiesAndTheirAliases) {
  auto c = Open();
  struct Row {
    const char16_t* name;
    const char16_t* russian;
    long index;
  } rows[] = {
      {u"Email", u"Email", 1},           {u"Password", u"Пароль", 2},
      {u"ComName", u"ИмяCOMПорта", 3},   {u"Description", u"Комментарий", 4},
      {u"SlipCount", u"КоличествоЧеков", 5}, {u"SlipWidth", u"ШиринаЧека", 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.name));
    EXPECT_EQ(c->FindProp(r.name), r.index);
    EXPECT_EQ(c->FindProp(r.russian), r.index);
    EXPECT_EQ(c->PropName(r.index, 0), r.name);
    EXPECT_EQ(c->PropName(r.index, 1), r.russian);
    EXPECT_TRUE(c->IsPropReadable(r.index));
    EXPECT_TRUE(c->IsPropWritable(r.index));
  }
  // objectName has no alias, so language 1 returns the name itself.
  EXPECT_EQ(c->PropName(0, 1), u"objectName");
  // 7 equals PropCount, one past the last property, so it is neither readable nor writable.
  EXPECT_FALSE(c->IsPropReadable(7));
  EXPECT_FALSE(c->IsPropWritable(-1));
}

TEST_F(BridgeTest, DeclaredTypeNamesAreExact) {
  auto c = Open();
  // The host interface pointer must also be a QObject, and qt_metacast("IComponentBase") must
  // return that same address, so both views reach one object.
  QObject* object = dynamic_cast<QObject*>(c->raw());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->qt_metacast("IComponentBase"), static_cast<void*>(c->raw()));
  const QMetaObject* meta = object->metaObject();
  const char* const signatures[] = {
      "QString GetVersion()",
      "bool GetDescription(QString&,QString&,QString&,qint32&,bool&,bool&,QString&)",
      "int GetLastError(QString&)",
      "bool GetParameters(QString&)",
      "bool SetParameter(QString,QString)",
      "bool Open(QString&)",
      "bool Close(QString)",
      "bool DeviceTest(QString&,QString&)",
      "bool GetAdditionalActions(QString&)",
      "bool DoAdditionalAction(QString)",
      "bool PayByPaymentCard(QString,QString&,double,QString&,QString&,QString&,QString&)",
      "bool ReturnPaymentByPaymentCard(QString,QString&,double,QString&,QString&,QString&,QString&)",
      "bool CancelPaymentByPaymentCard(QString,QString&,double,QString&,QString&,QString&,QString&)",
      "bool AuthorisationByPaymentCard(QString,QString&,double,QString&,QString&,QString&,QString&)",
      "bool AuthConfirmationByPaymentCard(QString,QString&,double,QString&,QString,QString,QString&)",
      "bool CancelAuthorisationByPaymentCard(QString,QString&,double,QString&,QString,QString,QString&)",
      "bool EmergencyReversal(QString)",
      "bool Settlement(QString,QString&)",
      "bool PrintSlipOnTerminal()",
  };
  // 24 methods are the object base's 5 plus the 19 signatures listed; the loop starts at 5 and
  // compares return type plus signature, so a changed reference or integer width fails here.
  ASSERT_EQ(meta->methodCount(), 24);
  for (int i = 0; i < 19; ++i) {
    const QMetaMethod m = meta->method(5 + i);
    EXPECT_EQ(QByteArray(m.typeName()) + " " + m.methodSignature(), QByteArray(signatures[i]));
    // QMetaMethod::Method marks an invokable method rather than a signal or slot.
    EXPECT_EQ(m.methodType(), QMetaMethod::Method);
  }
  const char* const properties[] = {"objectName QString", "Email QString", "Password QString",
                                    "ComName QString", "Description QString", "SlipCount int",
                                    "SlipWidth int"};
  // Property 0 is the object base's objectName; SlipCount and SlipWidth are the only int
  // properties, the rest QString.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(QByteArray(meta->property(i).name()) + " " + meta->property(i).typeName(),
              QByteArray(properties[i]));
}

TEST_F(BridgeTest, EveryParameterIsWrittenBackInTheBridgesCodes) {
  auto c = Open();
  // A number for a text parameter arrives as its decimal text and comes back as text.
  CallOutcome out = CallFull(*c, "SetParameter", {T("SlipWidth"), Value::Int(32)});
  EXPECT_TRUE(out.result.boolean);
  ASSERT_EQ(out.params.size(), 2u);
  EXPECT_EQ(out.params[1].kind, Value::Kind::Text);
  EXPECT_EQ(U8(out.params[1].text), "32");
  Value width;
  EXPECT_TRUE(c->GetPropVal(c->FindProp(u"SlipWidth"), &width));
  EXPECT_EQ(width.kind, Value::Kind::Integer);
  EXPECT_EQ(width.integer, 32);

  // A boolean for a text parameter is "true".
  out = CallFull(*c, "SetParameter", {T("Description"), Value::Bool(true)});
  EXPECT_EQ(U8(out.params[1].text), "true");

  // An integer for a double parameter comes back as a 64-bit float; the
  // pre-authorisation leaves the texts as they were passed.
  out = CallFull(*c, "AuthorisationByPaymentCard",
                 {T("dev"), T("card"), Value::Int(150), T("r"), T("rrn"), T("code"), T("slip")});
  // The result is false here, yet all seven parameters are still written back.
  EXPECT_FALSE(out.result.boolean);
  ASSERT_EQ(out.params.size(), 7u);
  EXPECT_EQ(out.params[2].kind, Value::Kind::Float);
  // Integer 150 for the double amount comes back coded as a 64-bit float, 150.0.
  EXPECT_EQ(out.params[2].rawType, VariantFloat64);
  EXPECT_EQ(out.params[2].number, 150.0);
  EXPECT_EQ(U8(out.params[1].text), "card");
  // Text parameters come back in the wide-text code.
  EXPECT_EQ(out.params[6].rawType, VariantWideText);

  // GetDescription: every output in its own code.
  out = CallFull(*c, "GetDescription", {T(""), T(""), T(""), Value::Int(0), Value::Empty(),
                                        Value::Empty(), T("")});
  EXPECT_TRUE(out.result.boolean);
  // The qint32& output comes back coded as a 32-bit integer holding 2002, and each bool& output is
  // coded as a boolean.
  EXPECT_EQ(out.params[3].rawType, VariantInt32);
  EXPECT_EQ(out.params[3].integer, 2002);
  EXPECT_EQ(out.params[4].rawType, VariantBool);
  EXPECT_TRUE(out.params[4].boolean);
  EXPECT_TRUE(out.params[5].boolean);
  // Texts that look like integers are taken for a qint32& parameter.
  out = CallFull(*c, "GetDescription",
                 {T(""), T(""), T(""), T("12"), Value::Bool(false), Value::Bool(false), T("")});
  EXPECT_TRUE(out.result.boolean);
  EXPECT_TRUE(c->connection().reports.empty());
  // No blocks remain live: each block made during these write-backs was released by the host.
  EXPECT_EQ(c->memory().LiveBlocks(), 0u);
  EXPECT_TRUE(c->memory().Faults().empty());
}

TEST_F(BridgeTest, AnyNonZeroBooleanByteIsTrue) {
  auto c = Open();
  const struct {
    unsigned char byte;
    const char* text;
  } rows[] = {{0x00, "false"}, {0x01, "true"}, {0x80, "true"}, {0xFF, "true"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.byte));
    CallOutcome out = CallFull(*c, "SetParameter", {T("Description"), Value::BoolByte(r.byte)});
    EXPECT_TRUE(out.result.boolean);
    EXPECT_EQ(U8(out.params[1].text), r.text);
    Value description;
    ASSERT_TRUE(c->GetPropVal(c->FindProp(u"Description"), &description));
    // The Description property keeps the same text that was written back into the parameter.
    EXPECT_EQ(U8(description.text), r.text);
  }
  EXPECT_EQ(c->memory().LiveBlocks(), 0u);
}

TEST_F(BridgeTest, TypeMismatchIsReportedAndNothingRuns) {
  auto c = Open();
  const std::string device = OpenDevice(*c);
  // Discards the lines logged while opening the device, so the check after the loop sees only
  // calls made by the cases.
  TakeLog();
  struct Case {
    const char* name;
    const char* method;
    std::vector<Value> args;
    // The 1-based position named in the report: the amount is the third parameter and the qint32&
    // output the fourth.
    int position;
  } cases[] = {
      {"empty amount", "PayByPaymentCard",
       {T(device), T("card"), Value::Empty(), T("r"), T("rrn"), T("code"), T("slip")}, 3},
      {"64-bit integer amount", "PayByPaymentCard",
       {T(device), T("card"), Value::Int64(100), T("r"), T("rrn"), T("code"), T("slip")}, 3},
      {"text amount", "ReturnPaymentByPaymentCard",
       {T(device), T("card"), T("12,5 руб"), T("r"), T("rrn"), T("code"), T("slip")}, 3},
      {"text for qint32&", "GetDescription",
       {T(""), T(""), T(""), T("abc"), Value::Bool(false), Value::Bool(false), T("")}, 4},
      {"empty for qint32&", "GetDescription",
       {T(""), T(""), T(""), Value::Empty(), Value::Bool(false), Value::Bool(false), T("")}, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Cleared for each case, so the single report belongs to that case alone.
    c->connection().reports.clear();
    CallOutcome out = CallFull(*c, k.method, k.args);
    EXPECT_EQ(out.result.kind, Value::Kind::Bool);
    EXPECT_FALSE(out.result.boolean);
    // Each case yields exactly one report: code 1002, source mPosQuvo, statusCode 0 and the
    // description "Type mismatch. Method \"PayByPaymentCard\" parameter 3" for the first case.
    ASSERT_EQ(c->connection().reports.size(), 1u);
    const auto& report = c->connection().reports[0];
    EXPECT_EQ(report.code, 1002);
    EXPECT_EQ(report.source, u"mPosQuvo");
    EXPECT_EQ(U8(report.description), std::string("Type mismatch. Method \"") + k.method +
                                          "\" parameter " + std::to_string(k.position));
    EXPECT_EQ(report.statusCode, 0);
    // Nothing was written back: the host's own values.
    for (size_t i = 0; i < k.args.size(); ++i) EXPECT_EQ(out.params[i], k.args[i]) << i;
  }
  // No StartPayment line was logged, so no refused payment reached the kit.
  EXPECT_TRUE(CallsOf(TakeLog(), "StartPayment").empty());

  // Found by its Russian name, reported under its English one, in Russian.
  c->SetLocale(u"ru_RU");
  c->connection().reports.clear();
  CallFull(*c, "ОплатитьПлатежнойКартой",
           {T(device), T(""), Value::Empty(), T(""), T(""), T(""), T("")});
  ASSERT_EQ(c->connection().reports.size(), 1u);
  EXPECT_EQ(U8(c->connection().reports[0].description),
            "Несовпадение типов. Метод \"PayByPaymentCard\" параметр 3");
  // Sets the locale back to the English one used by the rest of the test.
  c->SetLocale(u"en_US");
  EXPECT_EQ(c->memory().LiveBlocks(), 0u);
}

TEST_F(BridgeTest, EmptyValuesForTextAndBooleanParametersGoAhead) {
  auto c = Open();
  // Empty values for text and bool parameters are accepted, unlike empty values for the double
  // amount or the qint32& output.
  CallOutcome out = CallFull(*c, "GetDescription",
                             {Value::Empty(), Value::Empty(), Value::Empty(), Value::Int(0),
                              Value::Empty(), Value::Empty(), Value::Empty()});
  EXPECT_TRUE(out.result.boolean);
  EXPECT_TRUE(c->connection().reports.empty());
  EXPECT_EQ(U8(out.params[0].text), "mPosQuvo");
  EXPECT_EQ(U8(out.params[2].text), "AcquiringTerminal");
}

TEST_F(BridgeTest, PropertyValuesConvertOrAreRefused) {
  auto c = Open();
  const long count = c->FindProp(u"КоличествоЧеков");
  // The text "5" converts for the int property; "abc" is refused and the earlier 5 stays in place.
  EXPECT_TRUE(c->SetPropVal(count, T("5")));
  Value v;
  c->GetPropVal(count, &v);
  EXPECT_EQ(v.integer, 5);
  EXPECT_FALSE(c->SetPropVal(count, T("abc")));
  c->GetPropVal(count, &v);
  EXPECT_EQ(v.integer, 5);
  // The int property takes 0 with no range check.
  EXPECT_TRUE(c->SetPropVal(c->FindProp(u"SlipWidth"), Value::Int(0)));  // no check
  // Integer 7 for the text property is stored and read back as the text "7".
  EXPECT_TRUE(c->SetPropVal(c->FindProp(u"Email"), Value::Int(7)));
  c->GetPropVal(c->FindProp(u"Email"), &v);
  EXPECT_EQ(v.kind, Value::Kind::Text);
  EXPECT_EQ(U8(v.text), "7");
  // Index 42 is outside the table, so SetPropVal answers false.
  EXPECT_FALSE(c->SetPropVal(42, Value::Int(1)));

  // Outside: the record is left as it was, and the answer is true.
  HostVariant record;
  // Filled in beforehand so that an unchanged record can be told apart from a written one.
  host::SetInt32(&record, 77);
  EXPECT_TRUE(c->raw()->GetPropVal(42, &record));
  EXPECT_EQ(record.vt, VariantInt32);
  EXPECT_EQ(record.int32Value, 77);
}

TEST_F(BridgeTest, CallAsProcRunsTheMethodWithoutAResult) {
  auto c = Open();
  // CallAsProc runs SetParameter, so "3" reaches SlipCount as the integer 3.
  CallOutcome out = c->CallAsProc(c->FindMethod(u"SetParameter"), {T("SlipCount"), T("3")});
  EXPECT_TRUE(out.called);
  EXPECT_EQ(out.params.size(), 2u);
  Value v;
  c->GetPropVal(c->FindProp(u"SlipCount"), &v);
  EXPECT_EQ(v.integer, 3);
  // A mismatch through CallAsProc: reported, answered true.
  out = c->CallAsProc(c->FindMethod(u"PayByPaymentCard"), CardArgs("x", 0));
  out = c->CallAsProc(c->FindMethod(u"PayByPaymentCard"),
                      {T("x"), T(""), T("no"), T(""), T(""), T(""), T("")});
  // Even the refused call answers true through CallAsProc.
  EXPECT_TRUE(out.called);
  EXPECT_EQ(c->connection().reports.size(), 1u);
}

TEST_F(BridgeTest, CallsTheHostCannotMakeAreRefused) {
  auto c = Open();
  // The object base's own methods (deleteLater) never run.
  EXPECT_FALSE(c->CallAsFunc(c->FindMethod(u"deleteLater"), {}).called);
  // More values than the method declares, or outside the table.
  EXPECT_FALSE(c->CallAsFunc(c->FindMethod(u"GetVersion"), {T("extra")}).called);
  EXPECT_FALSE(c->CallAsFunc(24, {}).called);
  EXPECT_FALSE(c->CallAsFunc(-1, {}).called);
  // Fewer values than declared: the method does not run; the result is the
  // fresh holder (false).
  CallOutcome out = c->CallAsFunc(c->FindMethod(u"SetParameter"), {T("SlipCount")});
  EXPECT_TRUE(out.called);
  EXPECT_FALSE(out.result.boolean);
  EXPECT_EQ(LastError(*c).first, 0);
}

}  // namespace
}  // namespace mpos_test
