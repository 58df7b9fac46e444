// Native unit tests of the emulator's driver logic: the error table, value
// rules, the method and setting tables and the handlers of the common and
// acquiring layers, called as the add-in object calls them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base_driver_authorizator.h"
#include "class_registry.h"
#include "equipment_errors.h"
#include "ole_args.h"
#include "slip_lines.h"

namespace emulator {
namespace {

using testing::CardArgs;
using testing::ParamArray;
using testing::TextOf;
using testing::Typed;
using testing::Utf8;

// Each test gets a fresh acquiring-layer driver, so result codes and settings never carry over
// from one test to the next.
std::unique_ptr<TBaseDriver> Authorizator() { return MakeDriver<TBaseDriverAuthorizator>(); }

// The HRESULT of a method row together with the result value it wrote.
struct Called {
  HRESULT hr;
  OleValue result;
};

// Finds the method row by name and calls its handler on the parameter array the way the add-in
// object does.
Called CallRow(TBaseDriver& d, const std::u16string& name, ParamArray& params) {
  const int32_t i = d.GetMethodNum(name);
  EXPECT_GE(i, 0) << Utf8(name);
  // The HRESULT starts at 1 so that a name missing from the table shows up as a non-zero result
  // next to the failed check above, with an empty result value.
  Called c{1, OleValue()};
  if (i >= 0) c.hr = d.GetMethod(i).DriverMethod(c.result.put(), params.get());
  return c;
}

TEST(EquipmentErrors, TableHoldsEveryCodeOnceWithItsText) {
  // The table has 77 rows in strictly increasing code order, so each code appears exactly once.
  size_t count = 0;
  const EquipmentErrorRow* table = EquipmentErrorRows(&count);
  ASSERT_EQ(count, 77u);
  for (size_t i = 1; i < count; ++i) EXPECT_LT(table[i - 1].code, table[i].code);
  struct Row { int32_t code; const char* text; } rows[] = {
      {0, "Нет ошибок"}, {201, "Операция отменена пользователем"},
      {1003, "Команда не поддерживаеся устройством"}, {2001, "Буфер данных пуст"},
      {3002, "Длительность смены превысила 24 часа. Необходимо снять Z-отчет"},
      {4003, "Операция не была одобрена"}, {4007, "Транзакция не найдена"},
      {16002, "Кофемашина в сосотояни ожидания запроса на приготовление продукта"},
      {99115, "Специфичная для данного класса устройств ошибка. Расширенная информация в дополнительном описании ошибки"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    // With no given text and no default, the table's own text is returned.
    EXPECT_EQ(Utf8(GetEquipmentErrorDescription(r.code, u"", u"")), r.text);
  }
}

TEST(EquipmentErrors, DescriptionAndDefaultRules) {
  // 99101 is not in the table, so the text falls back to the default, or to "Неизвестная ошибка"
  // when the default is empty.
  EXPECT_EQ(Utf8(GetEquipmentErrorDescription(99101, u"", u"")), "Неизвестная ошибка");
  EXPECT_EQ(Utf8(GetEquipmentErrorDescription(99101, u"", u"своя")), "своя");
  // A given text takes precedence over the table entry for a known code.
  EXPECT_EQ(Utf8(GetEquipmentErrorDescription(4003, u"дано", u"своя")), "дано");
}

TEST(MaskCardNumber, KeepsOnlyTheLastFourCharacters) {
  // Every character except the last four becomes '*', including any beyond '='; a value of four
  // characters or fewer gives an empty result.
  struct Row { std::u16string in; std::u16string out; } rows[] = {
      {u"", u""}, {u"1234", u""}, {u"12345", u"*2345"},
      {u"4276123456789012", u"************9012"},
      {u"4276123456789012=25121011239", u"************************1239"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.in));
    EXPECT_EQ(MaskCardNumber(r.in), r.out);
  }
}

TEST(Values, ConversionsFollowThePlatformRules) {
  // Currency is an integer in ten-thousandths: 10.5 becomes 105 000, the text "150" becomes 1 500
  // 000, and an empty value becomes 0.
  EXPECT_EQ(VariantToCurrency(OleValue::Double(10.5).get()), 105000);
  EXPECT_EQ(VariantToCurrency(OleValue::Text(u"150").get()), 1500000);
  EXPECT_EQ(VariantToCurrency(OleValue().get()), 0);
  EXPECT_THROW(VariantToCurrency(OleValue::Text(u"abc").get()), ConversionError);
  EXPECT_EQ(VariantToInt(OleValue::Text(u"24").get()), 24);
  EXPECT_THROW(VariantToInt(OleValue::Text(u"x").get()), ConversionError);
  // Text converts to Boolean, and an empty value reads as false.
  EXPECT_TRUE(VariantToBool(OleValue::Text(u"TRUE").get()));
  EXPECT_FALSE(VariantToBool(OleValue().get()));
  // The integer overload prints exactly and drops trailing zeros: 105 000 becomes "10,5", and -10
  // 001 becomes "-1.0001".
  EXPECT_EQ(Utf8(FormatAmount(105000, AmountForm::kExact, u',')), "10,5");
  EXPECT_EQ(Utf8(FormatAmount(-10001, AmountForm::kExact, u'.')), "-1.0001");
  EXPECT_EQ(Utf8(FormatAmount(150.0, u',')), "150");
  // The double overload rounds 0.1 + 0.2, which is not exactly 0.3 in binary, so it prints "0.3".
  EXPECT_EQ(Utf8(FormatAmount(0.1 + 0.2, u'.')), "0.3");
}

// A number converts to currency while its ten-thousandths stay below
// 9.2e18: up to just under 920 000 000 000 000 in magnitude, by value or as a
// text; from there on (1e300 and 1e308 alike), and NaN, it does not.
TEST(Values, NumbersFrom9Point2E14OnAreNoCurrency) {
  // Each value is tried both as a double and, when finite, as its decimal text; 9.2e14 is refused
  // although its ten-thousandths would still fit in an int64.
  struct Row {
    double value;
    bool converts;
  } rows[] = {
      {9.19e14, true}, {-9.19e14, true}, {919999999999999.9, true},
      {9.2e14, false}, {-9.2e14, false}, {1e300, false}, {1e308, false},
      {std::numeric_limits<double>::infinity(), false}, {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    std::vector<OleValue> values = {OleValue::Double(r.value)};
    if (std::isfinite(r.value)) {
      // 1e308 printed with "%.1f" is over 300 characters long, so the buffer has room to spare.
      char digits[512];  // 1e308 as plain digits
      std::snprintf(digits, sizeof digits, "%.1f", r.value);
      values.push_back(OleValue::Text(host::FromUtf8(digits)));
    }
    for (const OleValue& v : values) {
      if (r.converts)
        EXPECT_EQ(VariantToCurrency(v.get()), static_cast<int64_t>(std::nearbyint(r.value * 10000)));
      else
        EXPECT_THROW(VariantToCurrency(v.get()), ConversionError);
    }
  }
}

TEST(Values, IntegersBeyondThe32BitRangeDoNotConvert) {
  // Values are rounded half to even before the range check: 2147483647.5 rounds to 2147483648 and
  // is refused, while -2147483647.5 rounds to -2147483648 and is accepted.
  struct Row { double value; bool converts; int32_t expected; } rows[] = {
      {2147483647.0, true, 2147483647},    {2147483647.4, true, 2147483647},
      {2147483647.5, false, 0},            {2147483647.9, false, 0},
      {2147483648.0, false, 0},            {-2147483647.4, true, -2147483647},
      {2.5, true, 2},  // half to even
      // Every signed 32-bit value converts, the lowest one too.
      {-2147483647.5, true, INT32_MIN},    {-2147483648.0, true, INT32_MIN},
      {-2147483648.4, true, INT32_MIN},    {-2147483648.5, true, INT32_MIN},
      {-2147483648.6, false, 0},           {-2147483649.0, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    // Each value also goes in as the text FormatAmount makes of it with a dot, so text parsing
    // must agree with conversion by value.
    for (const OleValue& v : {OleValue::Double(r.value), OleValue::Text(FormatAmount(r.value, u'.'))}) {
      if (r.converts)
        EXPECT_EQ(VariantToInt(v.get()), r.expected);
      else
        EXPECT_THROW(VariantToInt(v.get()), ConversionError);
    }
  }
}

// A DECIMAL variant: 96-bit integer, power-of-ten scale and sign.
OleValue Decimal(uint64_t low, uint32_t high, uint8_t scale, bool negative = false) {
  // DECIMAL layout: bytes 0 and 1 reserved, byte 2 the scale, byte 3 the sign (0x80 negative),
  // bytes 4 to 7 the high 32 bits and bytes 8 to 15 the low 64 bits.
  unsigned char bytes[16] = {};
  bytes[2] = scale;
  bytes[3] = negative ? 0x80 : 0;
  std::memcpy(bytes + 4, &high, 4);
  std::memcpy(bytes + 8, &low, 8);
  OleValue v;
  std::memcpy(v.put(), bytes, 16);
  // The DECIMAL's reserved word overlays vt, so the type must be set after the copy or the copy
  // would erase it.
  v.put()->vt = kVarDecimal;
  return v;
}

// The same value by reference: a variant pointing at the value's storage
// (what the host passes for a by-reference parameter).
VARIANT ByRef(OleValue& value) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | value.type();
  VARIANT* v = value.put();
  // A DECIMAL fills the variant from its first byte, so the reference points at the whole variant;
  // any other type points at the value union.
  if (value.type() == kVarDecimal) r.byref = v;  // the DECIMAL is the variant's first 16 bytes
  else r.byref = &v->llVal;                      // every other value sits in the value part
  return r;
}

TEST(Values, DecimalsConvertLikeTheOtherNumbersByValueAndByReference) {
  struct Row {
    const char* name;
    OleValue value;
    bool converts;
    int64_t currency;
  } rows[] = {
      {"150.25", Decimal(15025, 0, 2), true, 1502500},
      {"-150.25", Decimal(15025, 0, 2, true), true, -1502500},
      {"5", Decimal(5, 0, 0), true, 50000},
      {"1.00005 half to even, down", Decimal(100005, 0, 5), true, 10000},
      {"1.00015 half to even, up", Decimal(100015, 0, 5), true, 10002},
      {"1.000050001 above half", Decimal(1000050001, 0, 9), true, 10001},
      {"largest currency", Decimal(INT64_MAX, 0, 4), true, INT64_MAX},
      {"smallest currency", Decimal(uint64_t{1} << 63, 0, 4, true), true, INT64_MIN},
      {"beyond currency", Decimal(uint64_t{1} << 63, 0, 4), false, 0},
      {"96 bits", Decimal(0, 1, 0), false, 0},
      {"96 bits scaled down", Decimal(0, 1, 28), true, 0},
      {"scale beyond 28", Decimal(1, 0, 29), false, 0},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    const VARIANT byRef = ByRef(r.value);
    for (const VARIANT* v : {&r.value.get(), &byRef}) {
      if (r.converts) {
        EXPECT_EQ(VariantToCurrency(*v), r.currency);
        const double roubles = static_cast<double>(r.currency) / 10000.0;
        // The double view may differ from the currency by rounding: a relative 1e-12 plus an
        // absolute half of the fourth decimal step is allowed.
        EXPECT_NEAR(VariantToDouble(*v), roubles, 1e-12 * std::fabs(roubles) + 1e-4);
      } else {
        EXPECT_THROW(VariantToCurrency(*v), ConversionError);
      }
    }
  }
  OleValue amount = Decimal(15025, 0, 2);
  const VARIANT byRef = ByRef(amount);
  // Text output uses the system locale's decimal separator, not the one a test passes in.
  const std::u16string text = u"150" + std::u16string(1, SystemLocaleFormat().decimalSeparator) + u"25";
  for (const VARIANT* v : {&amount.get(), &byRef}) {
    EXPECT_EQ(VariantToText(*v), text);
    // 150.25 converts to the integer 150.
    EXPECT_EQ(VariantToInt(*v), 150);
    EXPECT_TRUE(VariantToBool(*v));
  }
  EXPECT_EQ(VariantToLogStr(amount.get()), text);
}

TEST(Values, TypesThatDoNotConvertFailAlikeByValueAndByReference) {
  ParamArray list({OleValue::Text(u"4276123456789012")});
  SAFEARRAY* array = list.get();
  VARIANT arrayByValue;
  VariantInit(&arrayByValue);
  arrayByValue.vt = VT_ARRAY | VT_VARIANT;
  arrayByValue.byref = array;
  VARIANT arrayByRef;
  VariantInit(&arrayByRef);
  // By reference, the array variant points at the SAFEARRAY pointer itself.
  arrayByRef.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
  arrayByRef.byref = &array;
  IUnknown* none = nullptr;
  VARIANT objectByValue;
  VariantInit(&objectByValue);
  objectByValue.vt = VT_UNKNOWN;
  objectByValue.punkVal = none;
  VARIANT objectByRef;
  VariantInit(&objectByRef);
  objectByRef.vt = VT_BYREF | VT_UNKNOWN;
  objectByRef.byref = &none;
  struct Row { const char* name; const VARIANT* byValue; const VARIANT* byRef; } rows[] = {
      {"array", &arrayByValue, &arrayByRef}, {"interface", &objectByValue, &objectByRef}};
  // Returns the ConversionError message, or a marker when the conversion succeeds instead.
  auto failure = [](auto convert, const VARIANT& v) -> std::string {
    try {
      convert(v);
    } catch (const ConversionError& e) {
      return Utf8(e.message());
    }
    return "<converted>";
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The unary plus turns each capture-less lambda into a plain function pointer, so all four
    // share one element type in the list.
    for (auto convert : {+[](const VARIANT& v) { VariantToText(v); }, +[](const VARIANT& v) { VariantToCurrency(v); },
                         +[](const VARIANT& v) { VariantToInt(v); }, +[](const VARIANT& v) { VariantToBool(v); }}) {
      const std::string byValue = failure(convert, *r.byValue);
      EXPECT_NE(byValue, "<converted>");
      // A by-reference value must fail with exactly the same message as its by-value form.
      EXPECT_EQ(failure(convert, *r.byRef), byValue);
    }
  }
}

TEST(Values, SettingTextsConvertToTheRowType) {
  // Setting texts convert to the row's type; an empty number reads as 0.
  EXPECT_EQ(StrToSettingValue(u"24", TDataType::dtNumber).type(), VT_I4);
  EXPECT_EQ(StrToSettingValue(u"", TDataType::dtNumber).get().lVal, 0);
  // The two-character escape backslash-n stands for CR LF in setting texts, both when reading and
  // when writing.
  EXPECT_EQ(Utf8(VariantToText(StrToSettingValue(u"a\\nb", TDataType::dtString).get())), "a\r\nb");
  // Only "True" spelled exactly that way reads as true; "true" is false.
  EXPECT_TRUE(StrToSettingValue(u"True", TDataType::dtBoolean).get().boolVal);
  EXPECT_FALSE(StrToSettingValue(u"true", TDataType::dtBoolean).get().boolVal);
  EXPECT_EQ(Utf8(SettingValueToStr(OleValue::Text(u"a\r\nb").get())), "a\\nb");
  EXPECT_EQ(Utf8(SettingValueToStr(OleValue::Bool(true).get())), "True");
  // A text that does not parse as a date raises a ConversionError rather than giving a default.
  EXPECT_THROW(StrToSettingValue(u"not a date", TDataType::dtDateTime), ConversionError);
}

TEST(HostGeneration, ComesFromTheExecutableName) {
  // Matching ignores case and still works with a suffix after the name, as "_x" shows; both the
  // "zemvov8c" and "zemvov8" names map to pv81.
  EXPECT_EQ(PlatformVerOf(u"zemvov7.exe"), TPlatformVer::pv77);
  EXPECT_EQ(PlatformVerOf(u"ZemvoV7_x.EXE"), TPlatformVer::pv77);
  EXPECT_EQ(PlatformVerOf(u"zemvov8c.exe"), TPlatformVer::pv81);
  EXPECT_EQ(PlatformVerOf(u"zemvov8.exe"), TPlatformVer::pv81);
  EXPECT_EQ(PlatformVerOf(u"host.exe"), TPlatformVer::pvUnknown);
}

TEST(MethodTable, RowsNamesAliasesAndCounts) {
  auto d = Authorizator();
  ASSERT_EQ(d->PlatformVer(), TPlatformVer::pvUnknown);
  // The table has 20 rows, and each is found by either of its two names.
  ASSERT_EQ(d->MethsCount(), 20);
  EXPECT_EQ(Utf8(d->GetMethod(0).Name), "ShowSettingsDlg");
  // Row 0 keeps its English name as Name and its Russian name as Alias, while row 2 has them the
  // other way round.
  EXPECT_EQ(Utf8(d->GetMethod(0).Alias), "ОтобразитьФормуНастроек");
  EXPECT_EQ(Utf8(d->GetMethod(2).Name), "ПолучитьОписание");
  EXPECT_EQ(Utf8(d->GetMethod(2).Alias), "GetDescription");
  EXPECT_EQ(Utf8(d->GetMethod(11).Name), "PayByPaymentCard");
  // Lookup ignores case for both Latin and Cyrillic names.
  EXPECT_EQ(d->GetMethodNum(u"getdescription"), 2);
  EXPECT_EQ(d->GetMethodNum(u"ПОЛУЧИТЬОПИСАНИЕ"), 2);
  EXPECT_EQ(d->GetMethodNum(u"CancelAuthorisationByPaymentCard"), -1);
  EXPECT_EQ(d->GetMethodNum(u"CancelAuthorisationByPaymentCard)"),
            d->GetMethodNum(u"ОтменитьПреавторизациюПоПлатежнойКарте"));
  // "EmergencyReversal" is not one of the emergency-cancellation row's names; only the Russian
  // name finds row 17.
  EXPECT_EQ(d->GetMethodNum(u"EmergencyReversal"), -1);
  EXPECT_EQ(d->GetMethodNum(u"АварийнаяОтменаОперации"), 17);
  EXPECT_EQ(d->GetMethod(d->GetMethodNum(u"ИтогиДняПоКартам")).ParamsCount, 2);
  EXPECT_EQ(d->GetMethod(d->GetMethodNum(u"ПечатьКвитанцийНаТерминале")).ParamsCount, 0);
}

TEST(SettingTable, RegistrationReplacesInPlaceAndLooksUpIgnoringCase) {
  struct Probe : TBaseDriverAuthorizator {
    // Registers the existing setting again, under an ID in a different case and with new
    // arguments.
    int32_t Again() {
      return RegisterSetting(u"currencycode", TDataType::dtNumber, OleValue::Text(u"978"), true, u"x", u"y");
    }
  };
  auto base = MakeDriver<Probe>();
  auto& d = static_cast<Probe&>(*base);
  ASSERT_EQ(d.PropsCount(), 1);
  EXPECT_EQ(d.GetPropNum(u"кодвалюты"), 0);
  // Re-registration returns the existing index and adds no row.
  EXPECT_EQ(d.Again(), 0);
  ASSERT_EQ(d.PropsCount(), 1);
  const TSettingStruct& row = d.GetProperty(0);
  // The row keeps its first ID, type and caption and takes the new value "978".
  EXPECT_EQ(Utf8(row.ID), "CurrencyCode");
  EXPECT_EQ(row.ValueType, TDataType::dtString);
  EXPECT_EQ(TextOf(row.Value), "978");
  EXPECT_TRUE(row.ReadOnly);
  EXPECT_EQ(Utf8(row.Name), "Код валюты");
  // An unknown setting reads as 0 instead of failing.
  EXPECT_EQ(d.GetSettingValueInt(u"NoSuchSetting"), 0);
}

TEST(CommonMethods, SetParameterDropsUnknownNamesAndMismatchedTypes) {
  auto d = Authorizator();
  ParamArray wrongType({OleValue::Text(u"currencycode"), OleValue::Int(840)});
  // SetParameter answers true even when it drops the value: an integer does not fit the text
  // setting, so the default "643" stays.
  EXPECT_TRUE(VariantToBool(CallRow(*d, u"SetParameter", wrongType).result.get()));
  EXPECT_EQ(TextOf(d->GetSettingValue(u"CurrencyCode")), "643");
  ParamArray fits({OleValue::Text(u"currencycode"), OleValue::Text(u"840")});
  CallRow(*d, u"SetParameter", fits);
  EXPECT_EQ(TextOf(d->GetSettingValue(u"CurrencyCode")), "840");
  ParamArray unknown({OleValue::Text(u"Nothing"), OleValue::Text(u"1")});
  // An unknown name is dropped silently, and the answer is still true.
  EXPECT_TRUE(VariantToBool(CallRow(*d, u"SetParameter", unknown).result.get()));
}

TEST(CommonMethods, GetParametersWithoutResourceListsEverySetting) {
  auto d = Authorizator();
  ParamArray p({OleValue()});
  CallRow(*d, u"GetParameters", p);
  // The XML comes back in the first parameter; without a resource it lists every setting on one
  // "Параметры" page and has no groups.
  const std::string xml = TextOf(p.at(0));
  EXPECT_NE(xml.find("<Page Caption=\"Параметры\">"), std::string::npos);
  EXPECT_NE(xml.find("<Parameter Name=\"CurrencyCode\" Caption=\"Код валюты\" TypeValue=\"String\" "
                     "DefaultValue=\"643\"/>"),
            std::string::npos);
  EXPECT_EQ(xml.find("<Group"), std::string::npos);
}

TEST(CommonMethods, DescriptionOpenAndLastError) {
  auto d = Authorizator();
  // GetDescription fills seven output positions, and positions 3 to 5 have fixed variant types.
  ParamArray desc(std::vector<OleValue>(7));
  EXPECT_TRUE(VariantToBool(CallRow(*d, u"GetDescription", desc).result.get()));
  EXPECT_EQ(TextOf(desc.at(0)), "Земво-Теллун: Эмулятор эквайринг-терминала");
  EXPECT_EQ(TextOf(desc.at(1)), "Драйвер эмулятора эквайринг-терминала \"Земво:Совместимо\"");
  EXPECT_EQ(TextOf(desc.at(2)), "ЭквайринговыйТерминал");
  EXPECT_EQ(desc.at(3).type(), VT_I4);
  EXPECT_EQ(desc.at(3).get().lVal, 2002);
  EXPECT_EQ(desc.at(4).type(), VT_BOOL);
  EXPECT_FALSE(desc.at(4).get().boolVal);
  EXPECT_TRUE(desc.at(5).get().boolVal);

  // The layer itself opens nothing: Open answers the base's 1003 but still
  // gives the device ID "0".
  ParamArray open({OleValue()});
  // Open answers false and leaves 1003 as the last result code.
  EXPECT_FALSE(VariantToBool(CallRow(*d, u"Open", open).result.get()));
  EXPECT_EQ(TextOf(open.at(0)), "0");
  ParamArray err({OleValue()});
  Called last = CallRow(*d, u"GetLastError", err);
  EXPECT_EQ(last.result.type(), VT_I4);
  // GetLastError returns the code as its result and writes the matching text into its only
  // parameter.
  EXPECT_EQ(last.result.get().lVal, 1003);
  EXPECT_EQ(TextOf(err.at(0)), "Команда не поддерживаеся устройством");

  ParamArray test({OleValue(), OleValue()});
  // DeviceTest also answers false, writing the error text to position 0 and an empty string to
  // position 1.
  EXPECT_FALSE(VariantToBool(CallRow(*d, u"DeviceTest", test).result.get()));
  EXPECT_EQ(TextOf(test.at(0)), "Команда не поддерживаеся устройством");
  EXPECT_EQ(test.at(1).type(), VT_BSTR);
  EXPECT_EQ(TextOf(test.at(1)), "");
}

TEST(AcquiringMethods, EveryMoneyMethodAnswersNotSupported) {
  auto d = Authorizator();
  for (const char16_t* name : {u"ОплатитьПлатежнойКартой", u"ВернутьПлатежПоПлатежнойКарте",
                               u"ОтменитьПлатежПоПлатежнойКарте", u"ПреавторизацияПоПлатежнойКарте",
                               u"ЗавершитьПреавторизациюПоПлатежнойКарте",
                               u"ОтменитьПреавторизациюПоПлатежнойКарте", u"АварийнаяОтменаОперации",
                               u"ИтогиДняПоКартам"}) {
    SCOPED_TRACE(Utf8(name));
    ParamArray p(CardArgs(u"4276123456789012", 150));
    Called c = CallRow(*d, name, p);
    // Each of these methods answers with HRESULT 0 and false, never an error HRESULT, and records
    // 1003 as the last result code.
    EXPECT_EQ(c.hr, 0);
    EXPECT_EQ(c.result.type(), VT_BOOL);
    EXPECT_FALSE(c.result.get().boolVal);
    EXPECT_EQ(d->LastResultCode(), 1003);
  }
  ParamArray none(std::vector<OleValue>{});
  ParamArray err({OleValue()});
  CallRow(*d, u"GetLastError", err);
  // PrintSlipOnTerminal answers false, and the code stays 1003 after GetLastError.
  Called slip = CallRow(*d, u"PrintSlipOnTerminal", none);
  EXPECT_FALSE(slip.result.get().boolVal);
  EXPECT_EQ(d->LastResultCode(), 1003);
}

TEST(AcquiringMethods, PrintSlipOnTerminalLeavesThePreviousCode) {
  auto d = Authorizator();
  ParamArray none(std::vector<OleValue>{});
  for (const char16_t* before : {u"GetParameters", u"PayByPaymentCard"}) {
    SCOPED_TRACE(Utf8(before));
    ParamArray p(CardArgs(u"4276123456789012", 1));
    CallRow(*d, before, p);
    const int32_t code = d->LastResultCode();
    Called slip = CallRow(*d, u"PrintSlipOnTerminal", none);
    EXPECT_EQ(slip.result.type(), VT_BOOL);
    EXPECT_FALSE(slip.result.get().boolVal);
    // PrintSlipOnTerminal sets no code of its own, so whatever code the previous call left
    // remains.
    EXPECT_EQ(d->LastResultCode(), code);
  }
  // After GetParameters the code is 0; PrintSlipOnTerminal does not make it 1003.
  ParamArray p({OleValue()});
  CallRow(*d, u"GetParameters", p);
  CallRow(*d, u"PrintSlipOnTerminal", none);
  // GetParameters leaves code 0, and PrintSlipOnTerminal keeps it at 0.
  EXPECT_EQ(d->LastResultCode(), 0);
}

TEST(AcquiringMethods, PaymentWritesBackMaskedCardAndAmountOnly) {
  auto d = Authorizator();
  ParamArray p(CardArgs(u"4276123456789012", 10.5, u"r", u"n", u"a"));
  CallRow(*d, u"PayByPaymentCard", p);
  EXPECT_EQ(TextOf(p.at(0)), "0");
  // The card comes back masked, and the amount comes back as a double holding the same value.
  EXPECT_EQ(TextOf(p.at(1)), "************9012");
  EXPECT_EQ(p.at(2).type(), VT_R8);
  EXPECT_DOUBLE_EQ(p.at(2).get().dblVal, 10.5);
  // The receipt-number and last positions read empty, although the host passed "r" to position 3.
  EXPECT_EQ(TextOf(p.at(3)), "");
  EXPECT_EQ(TextOf(p.at(6)), "");

  // A cancellation reads 2 to 5 and writes only 1 and 6.
  ParamArray c({OleValue::Text(u"dev"), OleValue::Text(u"4276123456789012"), OleValue::Int(7),
                OleValue::Text(u"r"), OleValue::Text(u"n"), OleValue::Text(u"a"), OleValue::Int(9)});
  CallRow(*d, u"CancelPaymentByPaymentCard", c);
  EXPECT_EQ(TextOf(c.at(0)), "dev");
  // The cancellation empties the card position and writes text into position 6, while positions 2
  // to 5 keep what the host passed.
  EXPECT_EQ(TextOf(c.at(1)), "");
  EXPECT_EQ(c.at(2).type(), VT_I4);
  EXPECT_EQ(TextOf(c.at(3)), "r");
  EXPECT_EQ(TextOf(c.at(4)), "n");
  EXPECT_EQ(TextOf(c.at(5)), "a");
  EXPECT_EQ(c.at(6).type(), VT_BSTR);
}

// The payment writes its amount back in the type the host passed, by value:
// the host's own value when it has at most four decimals, else its value to
// four decimals (a half to even) in that type.
TEST(AcquiringMethods, PaymentWritesTheAmountBackInTheHostsType) {
  // A DECIMAL: scale, sign and the low 64 bits of its integer.
  auto decimal = [](unsigned char scale, bool negative, uint64_t low) {
    // Only the scale, sign and low 64 bits are set; the high word stays zero.
    OleValue v;
    unsigned char bytes[16] = {};
    bytes[2] = scale;
    bytes[3] = negative ? 0x80 : 0;
    std::memcpy(bytes + 8, &low, 8);
    std::memcpy(v.put(), bytes, 16);
    v.put()->vt = kVarDecimal;
    return v;
  };
  // The storage that the by-reference R8 row points at; it must outlive the rows.
  double r8 = 0.12345;
  const std::u16string sep(1, SystemLocaleFormat().decimalSeparator);
  struct Row {
    const char* name;
    OleValue passed;
    OleValue back;
  } rows[] = {
      {"R8", OleValue::Double(0.57), OleValue::Double(0.57)},
      {"R8 beyond four decimals", OleValue::Double(0.12345), OleValue::Double(0.1234)},
      {"R8 by reference", Typed(VT_BYREF | VT_R8, [&](VARIANT* v) { v->byref = &r8; }), OleValue::Double(0.1234)},
      {"R4", Typed(VT_R4, [](VARIANT* v) { v->fltVal = 0.57f; }), Typed(VT_R4, [](VARIANT* v) { v->fltVal = 0.57f; })},
      {"R4 beyond four decimals", Typed(VT_R4, [](VARIANT* v) { v->fltVal = 1.00016f; }),
       Typed(VT_R4, [](VARIANT* v) { v->fltVal = 1.0002f; })},
      {"I4", OleValue::Int(15), OleValue::Int(15)},
      {"CY", Typed(VT_CY, [](VARIANT* v) { v->llVal = 5700; }), Typed(VT_CY, [](VARIANT* v) { v->llVal = 5700; })},
      {"DECIMAL beyond four decimals", decimal(5, true, 123455), decimal(4, true, 12346)},
      {"text", OleValue::Text(u"10" + sep + u"5"), OleValue::Text(u"10" + sep + u"5")},
      {"text beyond four decimals", OleValue::Text(u"0" + sep + u"123456"), OleValue::Text(u"0" + sep + u"1235")},
      {"empty", OleValue(), OleValue()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh driver per row keeps one row's state from affecting the next.
    auto d = Authorizator();
    ParamArray p({OleValue::Text(u"0"), OleValue::Text(u"4276123456789012"), r.passed, OleValue(), OleValue(),
                  OleValue(), OleValue()});
    CallRow(*d, u"PayByPaymentCard", p);
    const OleValue back = p.at(2);
    ASSERT_EQ(back.type(), r.back.type());
    const VARIANT &got = back.get(), &want = r.back.get();
    switch (back.type()) {
      case VT_BSTR: EXPECT_EQ(TextOf(back), TextOf(r.back)); break;
      // A DECIMAL is compared over all 16 bytes, so the scale, sign and reserved bytes must match
      // too.
      case kVarDecimal: EXPECT_EQ(std::memcmp(&got, &want, 16), 0); break;
      case VT_R4: EXPECT_EQ(got.fltVal, want.fltVal); break;
      case VT_R8: EXPECT_EQ(got.dblVal, want.dblVal); break;
      case VT_I4: EXPECT_EQ(got.lVal, want.lVal); break;
      case VT_CY: EXPECT_EQ(got.llVal, want.llVal); break;
      default: break;
    }
  }
}

TEST(AcquiringMethods, MissingPositionsReadEmptyAndAreNotWritten) {
  auto d = Authorizator();
  ParamArray two({OleValue::Text(u"0"), OleValue::Text(u"4276123456789012")});
  // With only two positions passed, the missing ones read as empty and nothing is written beyond
  // the array's end.
  Called c = CallRow(*d, u"PayByPaymentCard", two);
  EXPECT_EQ(c.hr, 0);
  EXPECT_EQ(TextOf(two.at(1)), "************9012");
  ParamArray desc({OleValue()});
  CallRow(*d, u"GetDescription", desc);
  EXPECT_EQ(TextOf(desc.at(0)), "Земво-Теллун: Эмулятор эквайринг-терминала");
  // No array at all.
  OleValue result;
  // A null parameter array is accepted and answers HRESULT 0.
  EXPECT_EQ(d->GetMethod(d->GetMethodNum(u"GetDescription")).DriverMethod(result.put(), nullptr), 0);
}

TEST(AcquiringMethods, AnAmountThatDoesNotConvertRaises) {
  auto d = Authorizator();
  ParamArray p(CardArgs(u"4276", 0));
  LONG i = 2;
  OleValue bad = OleValue::Text(u"abc");
  // The amount position is replaced by a text that does not convert.
  SafeArrayPutElement(p.get(), &i, const_cast<VARIANT*>(&bad.get()));
  OleValue result;
  // The ConversionError comes out of the handler itself rather than being turned into a result
  // code.
  EXPECT_THROW(d->GetMethod(d->GetMethodNum(u"PayByPaymentCard")).DriverMethod(result.put(), p.get()),
               ConversionError);
  // The card is still unmasked, so the handler raised before writing back any position.
  EXPECT_EQ(TextOf(p.at(1)), "4276");  // nothing written back
}

TEST(ClassRegistry, CreatesByNameIgnoringCase) {
  RegisterDriverClass(u"TProbeDriver", &MakeDriver<TBaseDriverAuthorizator>);
  // The class name is looked up ignoring case; an unknown name gives nullptr.
  auto d = CreateDriverByClassName(u"tprobedriver");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->MethsCount(), 20);
  EXPECT_EQ(CreateDriverByClassName(u"TNothing"), nullptr);
}

}  // namespace
}  // namespace emulator

namespace emulator {
namespace {

// A driver whose protected state the tests can set.
struct Probe : TBaseDriverAuthorizator {
  // Sets the protected last code and description directly, bypassing any handler.
  void SetCode(int32_t code, const std::u16string& text = u"") {
    FLastResultCode = code;
    FLastResultDescription = text;
  }
  // Registers a writable number setting whose default is 24.
  int32_t AddNumber(const std::u16string& id) {
    return RegisterSetting(id, TDataType::dtNumber, OleValue::Int(24), false, u"n", u"d");
  }
};

TEST(LastError, TextComesFromTheStoredDescriptionOrTheTable) {
  auto base = MakeDriver<Probe>();
  auto& d = static_cast<Probe&>(*base);
  struct Row { int32_t code; std::u16string stored; const char* text; } rows[] = {
      {0, u"", "Нет ошибок"},
      {4003, u"", "Операция не была одобрена"},
      {4501, u"", "Неизвестная ошибка"},
      {12001, u"", "Отпечаток не найден в базе"},
      {4003, u"своя", "своя"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    d.SetCode(r.code, r.stored);
    EXPECT_EQ(testing::Utf8(d.GetLastResultDescription()), r.text);
  }
}

TEST(SettingValues, CastOnlyWhenAskedAndOnlyFromText) {
  auto base = MakeDriver<Probe>();
  auto& d = static_cast<Probe&>(*base);
  d.AddNumber(u"Width");
  // Without the cast flag, text aimed at a number setting is not applied, so the value stays 24.
  d.SetSettingValue(u"width", OleValue::Text(u"32").get(), false);
  EXPECT_EQ(d.GetSettingValueInt(u"Width"), 24);
  d.SetSettingValue(u"width", OleValue::Text(u"32").get(), true);
  EXPECT_EQ(d.GetSettingValue(u"Width").type(), VT_I4);
  EXPECT_EQ(d.GetSettingValueInt(u"Width"), 32);
  // With the cast flag, a text with a fraction becomes an R8 rather than an I4.
  d.SetSettingValue(u"width", OleValue::Text(u"24.5").get(), true);
  EXPECT_EQ(d.GetSettingValue(u"Width").type(), VT_R8);
  EXPECT_DOUBLE_EQ(d.GetSettingValueDbl(u"Width"), 24.5);
  d.SetSettingValue(u"width", OleValue::Bool(true).get(), false);  // a Boolean counts as a number
  EXPECT_EQ(d.GetSettingValue(u"Width").type(), VT_BOOL);
  d.SetSettingValue(u"width", OleValue::Int(7).get(), true);
  EXPECT_EQ(d.GetSettingValueInt(u"Width"), 7);
  // An unknown name is ignored, even when a cast is requested.
  d.SetSettingValue(u"Nothing", OleValue::Int(7).get(), true);
  d.SetAllSettingsDefault();
  EXPECT_EQ(d.GetSettingValueInt(u"Width"), 24);
  // Only existing names are stored; RestoreSettings then brings back the stored value 24 over the
  // later 1.
  d.StoreSettings({u"Width", u"Nothing"});
  d.SetSettingValue(u"Width", OleValue::Int(1).get(), false);
  d.RestoreSettings();
  EXPECT_EQ(d.GetSettingValueInt(u"Width"), 24);
  EXPECT_EQ(DataTypeName(TDataType::dtDateTime), u"Date");
  // A type number outside the enumeration gives an empty name.
  EXPECT_EQ(DataTypeName(static_cast<TDataType>(9)), u"");
}

TEST(Values, LogTexts) {
  EXPECT_EQ(VariantToLogStr(OleValue().get()), u"EMPTY");
  // Text is quoted, and each CR LF shows as backslash-n.
  EXPECT_EQ(VariantToLogStr(OleValue::Text(u"a\r\nb").get()), u"'a\\nb'");
  EXPECT_EQ(VariantToLogStr(OleValue::Int(5).get()), u"5");
  EXPECT_EQ(VariantToLogStr(OleValue::Bool(true).get()), u"True");

  // A variant inside a variant, and an 8-bit text.
  VARIANT inner = OleValue::Int(7).get();
  VARIANT outer;
  VariantInit(&outer);
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.byref = &inner;
  EXPECT_EQ(VariantToLogStr(outer), u"7");
  char ansi[] = "a\r\nb";
  VARIANT narrow;
  VariantInit(&narrow);
  narrow.vt = kVarAnsiText;
  // An 8-bit text variant points at its characters and is logged like a wide text.
  narrow.byref = ansi;
  EXPECT_EQ(VariantToLogStr(narrow), u"'a\\nb'");
}

TEST(Values, LogTextsOfArrays) {
  ParamArray list({OleValue::Int(1), OleValue::Text(u"a"), OleValue()});
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_VARIANT;
  array.byref = list.get();
  // Elements are separated by "; " inside round brackets, the whole wrapped in square brackets; an
  // empty array gives "[()]".
  EXPECT_EQ(VariantToLogStr(array), u"[(1; 'a'; EMPTY)]");
  EXPECT_EQ(VarArrayToLogStr(array), u"[(1; 'a'; EMPTY)]");
  ParamArray none(std::vector<OleValue>{});
  array.byref = none.get();
  EXPECT_EQ(VariantToLogStr(array), u"[()]");
#if defined(_WIN32)
  // Two dimensions of integers: the first (left-most) dimension outside.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
  SAFEARRAY* grid = SafeArrayCreate(VT_I4, 2, bounds);
  for (LONG i = 0; i < 2; ++i)
    for (LONG j = 0; j < 3; ++j) {
      LONG at[2] = {i, j};
      // Each cell holds 10·i + j, so the log shows which dimension is outer.
      LONG value = 10 * i + j;
      SafeArrayPutElement(grid, at, &value);
    }
  array.vt = VT_ARRAY | VT_I4;
  array.parray = grid;
  EXPECT_EQ(VariantToLogStr(array), u"[((0; 1; 2); (10; 11; 12))]");
  SafeArrayDestroy(grid);
#endif
}

#if defined(_WIN32)
// Arrays of element types narrower and wider than a variant's value part:
// each element is fetched into storage of its own size, nothing beyond it is
// written (a DECIMAL is 16 bytes, as large as the whole variant on i686).
TEST(Values, LogTextsOfArraysOfEveryElementSize) {
  const std::u16string sep(1, SystemLocaleFormat().decimalSeparator);
  struct Row {
    VARTYPE type;
    std::vector<OleValue> elements;
    std::u16string expected;
  } rows[] = {
      {VT_I4, {OleValue::Int(1), OleValue::Int(-2)}, u"[(1; -2)]"},
      {VT_BSTR, {OleValue::Text(u"a"), OleValue::Text(u"b\r\nc")}, u"[('a'; 'b\\nc')]"},
      {VT_R8, {OleValue::Double(1.5), OleValue::Double(2)}, u"[(1" + sep + u"5; 2)]"},
      {VT_CY, {}, u"[(150" + sep + u"25; -0" + sep + u"0001)]"},
      {VT_DECIMAL, {Decimal(15025, 0, 2), Decimal(1, 0, 4, true)}, u"[(150" + sep + u"25; -0" + sep + u"0001)]"},
  };
  // Currency elements are filled here after construction, by setting the type and the 64-bit value
  // directly.
  rows[3].elements.resize(2);
  rows[3].elements[0].put()->vt = VT_CY;
  rows[3].elements[0].put()->cyVal.int64 = 1502500;
  rows[3].elements[1].put()->vt = VT_CY;
  // -1 ten-thousandth logs as "-0" followed by the separator and "0001".
  rows[3].elements[1].put()->cyVal.int64 = -1;
  for (Row& r : rows) {
    SCOPED_TRACE(r.type);
    SAFEARRAY* list = SafeArrayCreateVector(r.type, 0, static_cast<ULONG>(r.elements.size()));
    ASSERT_NE(list, nullptr);
    for (LONG i = 0; i < static_cast<LONG>(r.elements.size()); ++i) {
      VARIANT* e = r.elements[i].put();
      // SafeArrayPutElement takes the BSTR itself for strings and a pointer to the value for every
      // other type, so the DECIMAL and the union are passed by address.
      void* value = r.type == VT_DECIMAL ? static_cast<void*>(&e->decVal)
                    : r.type == VT_BSTR  ? static_cast<void*>(e->bstrVal)
                                         : static_cast<void*>(&e->llVal);
      ASSERT_EQ(SafeArrayPutElement(list, &i, value), S_OK);
    }
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | r.type;
    array.parray = list;
    EXPECT_EQ(VarArrayToLogStr(array), r.expected);
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_ARRAY | r.type;
    // The by-reference form points at the array pointer through pparray, and it must log the same
    // as the by-value form.
    byRef.pparray = &list;
    EXPECT_EQ(VariantToLogStr(byRef), r.expected);
    SafeArrayDestroy(list);
  }
}
#endif

TEST(EquipmentTypes, TheHostsTwentySixNamesInOrder) {
  EXPECT_EQ(std::u16string(kEquipmentTypeNames[0]), u"Scanner");
  EXPECT_EQ(std::u16string(kEquipmentTypeNames[2]), u"AcquiringTerminal");
  EXPECT_EQ(std::u16string(kEquipmentTypeNames[15]), u"TimePhasedServicesController");
  // The last name sits at kEquipmentTypeCount - 1, which checks the count against the table.
  EXPECT_EQ(std::u16string(kEquipmentTypeNames[kEquipmentTypeCount - 1]), u"KKT online");
}

}  // namespace
}  // namespace emulator
