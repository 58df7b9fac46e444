// Values between the host's variants and the driver's records, both ways.
#include "variant_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "com_test_support.h"

namespace mposcom {
namespace {

using testing::Var;

TEST(VariantToHostVariant, EachVariantTypeBecomesItsRecord) {
  struct Row {
    const char* name;
    VARTYPE vt;
    // Stored through llVal so that the narrower members read their low bytes: -5 kept as a 16-bit
    // pattern reads back through iVal as -5.
    int64_t raw;    // the bits put into the variant's value
    uint16_t code;  // record code expected
    int32_t integer;
    double number;
  };
  const Row rows[] = {
      {"VT_I2 -5", VT_I2, static_cast<uint16_t>(-5), VariantInt32, -5, 0},
      {"VT_I4", VT_I4, 123456, VariantInt32, 123456, 0},
      {"VT_ERROR", VT_ERROR, 7, VariantInt32, 7, 0},
      {"VT_UI1 200", VT_UI1, 200, VariantInt32, 200, 0},
      {"VT_NULL", VT_NULL, 0, VariantEmpty, 0, 0},
      {"VT_EMPTY", VT_EMPTY, 0, VariantEmpty, 0, 0},
      {"VT_I8", VT_I8, 5, VariantEmpty, 0, 0},
      {"VT_DATE", VT_DATE, 0, VariantEmpty, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Var v;
    v.vt = row.vt;
    v.llVal = row.raw;
    HostVariant record;
    // A nonzero fill first, so the test proves the conversion clears every byte itself instead of
    // relying on a zeroed record.
    std::memset(&record, 0xCD, sizeof record);
    std::u16string storage;
    VariantToHostVariant(v, &record, &storage);
    EXPECT_EQ(record.vt, row.code);
    if (row.code == VariantInt32) {
      EXPECT_EQ(record.int32Value, row.integer);
    }
    if (row.code == VariantEmpty) {
      const HostVariant zero{};
      EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0) << "an unknown type leaves 48 zero bytes";
    }
  }
}

TEST(VariantToHostVariant, FloatsBooleansAndTexts) {
  Var r4;
  r4.vt = VT_R4;
  r4.fltVal = 1.5f;
  Var r8;
  r8.vt = VT_R8;
  r8.dblVal = 1234.56;
  std::u16string storage;
  HostVariant record{};
  VariantToHostVariant(r4, &record, &storage);
  // VT_R4 is widened to a 64-bit float; 1.5 is exact in both widths, so equality holds.
  EXPECT_EQ(record.vt, VariantFloat64);
  EXPECT_EQ(record.float64Value, 1.5);
  VariantToHostVariant(r8, &record, &storage);
  EXPECT_EQ(record.float64Value, 1234.56);

  const struct {
    VARIANT_BOOL value;
    bool expected;
  } bools[] = {{VARIANT_TRUE, true}, {1, true}, {0, false}, {0x0100, false}};
  for (const auto& b : bools) {
    SCOPED_TRACE(b.value);
    Var v;
    v.vt = VT_BOOL;
    v.boolVal = b.value;
    VariantToHostVariant(v, &record, &storage);
    EXPECT_EQ(record.vt, VariantBool);
    EXPECT_EQ(record.valueArea[0], b.expected ? 1 : 0) << "only the low byte counts";
  }

  Var text;
  // Built with an explicit length of 3, so the inner zero is part of the string.
  Var::Text(&text, std::u16string(u"a\0b", 3));
  VariantToHostVariant(text, &record, &storage);
  EXPECT_EQ(record.vt, VariantWideText);
  EXPECT_EQ(record.wideText.length, 3u) << "the length the OLE string reports, inner zero included";
  EXPECT_EQ(host::WideTextOf(record), std::u16string(u"a\0b", 3));
  EXPECT_EQ(record.wideText.text[3], 0) << "a terminator after the characters";
  EXPECT_NE(record.wideText.text, text.bstrVal) << "a copy, not the host's string";

  Var nullText;
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  // A null BSTR still gives a text record, since SysStringLen of null is 0.
  VariantToHostVariant(nullText, &record, &storage);
  EXPECT_EQ(record.vt, VariantWideText);
  EXPECT_EQ(record.wideText.length, 0u);
}

TEST(HostVariantToVariant, EachRecordCodeBecomesItsVariant) {
  HostVariant record{};
  Var v;
  host::SetInt32(&record, -42);
  HostVariantToVariant(record, &v);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, -42);

  host::SetFloat64(&record, 99.99);
  HostVariantToVariant(record, &v);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 99.99);

  host::SetBool(&record, true);
  HostVariantToVariant(record, &v);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, 1) << "true is 1, not VARIANT_TRUE";
  host::SetBool(&record, false);
  HostVariantToVariant(record, &v);
  EXPECT_EQ(v.boolVal, 0);

  // Date-time, narrow-text and empty records have no case, so each gives VT_EMPTY.
  for (uint16_t code : {uint16_t(VariantEmpty), uint16_t(VariantDateTime), uint16_t(VariantNarrowText)}) {
    SCOPED_TRACE(code);
    host::ClearVariant(&record);
    record.vt = code;
    // Set to VT_I4 beforehand to show the target is reinitialised, not left with its old type.
    v.vt = VT_I4;
    HostVariantToVariant(record, &v);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
}

TEST(HostVariantToVariant, TextTakesExactlyTheRecordsLength) {
  HostChar chars[] = u"Оплата картой";
  HostVariant record{};
  record.vt = VariantWideText;
  record.wideText.text = chars;
  record.wideText.length = 6;  // fewer than the characters up to the zero
  Var v;
  HostVariantToVariant(record, &v);
  ASSERT_EQ(v.vt, VT_BSTR);
  // SysAllocStringLen copies exactly six characters and stops before the space.
  EXPECT_EQ(SysStringLen(v.bstrVal), 6u);
  EXPECT_EQ(v.text(), u"Оплата");
  // The copy belongs to the test, so it is freed before the variant is reused.
  VariantClear(&v);

  record.wideText.text = nullptr;
  record.wideText.length = 5;  // a null pointer is read as no text at all
  // The null pointer forces length 0, so the result is an empty BSTR, not VT_EMPTY.
  HostVariantToVariant(record, &v);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(v.bstrVal), 0u);
}

}  // namespace
}  // namespace mposcom
