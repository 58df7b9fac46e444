// Host records <-> Qt values, by type code and declared type name.
#include <gtest/gtest.h>

#include <QDateTime>

#include <cstring>
#include <limits>

#include "memory_manager.h"
#include "variant_conversion.h"

namespace {

// A zero-filled record is the one the cases below call empty.
HostVariant Record() {
  HostVariant r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// Codes other than int32 are still filled through int32Value. The cases show that codes 2, 10 and
// 14 are read from it.
HostVariant IntRecord(uint16_t code, int32_t value) {
  HostVariant r = Record();
  r.vt = code;
  r.int32Value = value;
  return r;
}

TEST(HostToQt, ByTypeCodeThenDeclaredType) {
  std::u16string wide = u"12";
  char narrow[] = "\xcf\xf0\xe8\xe2\xe5\xf2 34";  // bytes of the local code page
  HostVariant text = Record();
  text.vt = VariantWideText;
  // The text is given as pointer and length, with no terminator. A zero-filled record is an empty
  // text.
  text.wideText = {wide.data(), 2};
  HostVariant emptyText = Record();
  emptyText.vt = VariantWideText;
  HostVariant narrowText = Record();
  narrowText.vt = VariantNarrowText;
  // Only the first two bytes are passed, so the conversion follows the length, not a terminating
  // zero.
  narrowText.narrowText = {narrow, 2};
  HostVariant float32 = Record();
  float32.vt = VariantFloat32;  // its own four bytes, whatever the rest holds
  float32.float64Value = 1e300;
  float32.float32Value = 2.5f;
  HostVariant boolean = Record();
  boolean.vt = VariantBool;
  boolean.boolValue = true;
  HostVariant int64 = Record();
  int64.vt = VariantInt64;
  int64.int64Value = 5;
  // SetFloat64 sets both the code and the value, for the amount limits below.
  auto float64 = [](double value) {
    HostVariant r = Record();
    host::SetFloat64(&r, value);
    return r;
  };
  std::u16string nanText = u"nan";
  HostVariant nan = Record();
  nan.vt = VariantWideText;
  nan.wideText = {nanText.data(), 3};

  // When converts is false, HostToQt must return false and out is not checked. Amounts must fit as
  // kopecks in a 64-bit integer. 1e17 * 100 = 1e19 is above about 9.22e18 and fails, while -1e15 *
  // 100 = -1e17 fits.
  struct Case {
    const char* name;
    HostVariant record;
    const char* type;
    bool converts;
    QVariant value;
  } cases[] = {
      {"int32 for qint32&", IntRecord(VariantInt32, -7), "qint32&", true, QVariant(-7)},
      {"code 2 read as int32", IntRecord(VariantInt16, 9), "int", true, QVariant(9)},
      {"code 10 read as int32", IntRecord(VariantError, 10), "qint32&", true, QVariant(10)},
      {"code 14 read as int32", IntRecord(VariantUInt8, 14), "double", true, QVariant(14.0)},
      {"int32 for a text", IntRecord(VariantInt32, 32), "QString", true, QVariant(QStringLiteral("32"))},
      {"text 12 for qint32&", text, "qint32&", true, QVariant(12)},
      {"text 12 for double", text, "double", true, QVariant(12.0)},
      {"empty text for QString&", emptyText, "QString&", true, QVariant(QString())},
      {"narrow text by its length", narrowText, "QString", true,
       QVariant(QString::fromLocal8Bit(narrow, 2))},
      {"code 4 as a 32-bit float", float32, "double", true, QVariant(2.5)},
      {"boolean for a text", boolean, "QString", true, QVariant(QStringLiteral("true"))},
      {"boolean for bool&", boolean, "bool&", true, QVariant(true)},
      {"empty for bool&", Record(), "bool&", true, QVariant(false)},
      {"empty for QString", Record(), "QString", true, QVariant(QString())},
      {"empty for double", Record(), "double", false, QVariant()},
      {"empty for qint32&", Record(), "qint32&", false, QVariant()},
      {"code 17 has no value", int64, "qint32&", false, QVariant()},
      // A double is an amount: a finite number whose kopecks a 64-bit
      // integer holds.
      {"NaN for double", float64(std::numeric_limits<double>::quiet_NaN()), "double", false, QVariant()},
      {"text nan for double", nan, "double", false, QVariant()},
      {"infinity for double", float64(std::numeric_limits<double>::infinity()), "double", false,
       QVariant()},
      {"1e17 for double", float64(1e17), "double", false, QVariant()},
      {"-1e15 for double", float64(-1e15), "double", true, QVariant(-1e15)},
      {"unknown declared type", IntRecord(VariantInt32, 1), "QByteArray", false, QVariant()},
      {"int is only exactly int", IntRecord(VariantInt32, 1), "uint", false, QVariant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVariant out;
    EXPECT_EQ(mpos::HostToQt(c.record, c.type, &out), c.converts);
    if (c.converts) {
      EXPECT_EQ(out, c.value);
      // Checking the type as well as the value separates 14.0 from 14 and the text "32" from the
      // number.
      EXPECT_EQ(out.type(), c.value.type());
    }
  }
  QVariant out;
  HostVariant abc = Record();
  std::u16string letters = u"abc";
  abc.vt = VariantWideText;
  abc.wideText = {letters.data(), 3};
  // Unlike "12", the text "abc" is not a number, so it does not convert for qint32&.
  EXPECT_FALSE(mpos::HostToQt(abc, "qint32&", &out));
}

// One record is reused on purpose. Each call overwrites both code and value.
TEST(QtToHost, WritesTheCodeOfTheQtType) {
  hostcli::TrackingMemoryManager memory;
  HostVariant r = Record();
  mpos::QtToHost(QVariant(true), &r, &memory);
  EXPECT_EQ(r.vt, VariantBool);
  EXPECT_TRUE(host::BoolOf(r));
  mpos::QtToHost(QVariant(42), &r, &memory);
  EXPECT_EQ(r.vt, VariantInt32);
  EXPECT_EQ(r.int32Value, 42);
  mpos::QtToHost(QVariant(1.25), &r, &memory);
  EXPECT_EQ(r.vt, VariantFloat64);
  EXPECT_EQ(r.float64Value, 1.25);

  // Texts: cut at the first zero; 2*(n+1) bytes with a terminator.
  mpos::QtToHost(QVariant(QString::fromUtf16(u"ab\0cd", 5)), &r, &memory);
  // "ab\0cd" is cut at the zero to two units. The buffer is 2 * (2 + 1) = 6 bytes, with the
  // terminator at index 2.
  EXPECT_EQ(r.vt, VariantWideText);
  EXPECT_EQ(r.wideText.length, 2u);
  EXPECT_EQ(memory.SizeOf(r.wideText.text), 6u);
  EXPECT_EQ(r.wideText.text[2], 0);
  // An empty text still gets a buffer of 2 bytes, holding only the terminator.
  mpos::QtToHost(QVariant(QString()), &r, &memory);
  EXPECT_EQ(r.wideText.length, 0u);
  EXPECT_EQ(memory.SizeOf(r.wideText.text), 2u);

  // Other types leave the record as it was.
  HostVariant kept = IntRecord(VariantInt32, 5);
  // A type with no host code leaves both the code and the value as they were.
  mpos::QtToHost(QVariant(QStringList()), &kept, &memory);
  EXPECT_EQ(kept.vt, VariantInt32);
  EXPECT_EQ(kept.int32Value, 5);
}

TEST(QtToHost, DatesRoundTripWithFullYearAndMonthFromOne) {
  hostcli::TrackingMemoryManager memory;
  HostVariant r = Record();
  mpos::QtToHost(QVariant(QDateTime(QDate(2015, 1, 1), QTime(13, 14, 15))), &r, &memory);
  EXPECT_EQ(r.vt, VariantDateTime);
  // The year is stored in full and the month counts from 1, so January 2015 is 2015 and 1.
  EXPECT_EQ(r.dateTimeValue.year, 2015);
  EXPECT_EQ(r.dateTimeValue.month, 1);
  EXPECT_EQ(r.dateTimeValue.dayOfMonth, 1);
  // Day of the year counts from 1, not 0.
  EXPECT_EQ(r.dateTimeValue.dayOfYear, 1);
  EXPECT_EQ(r.dateTimeValue.dayOfWeek, 3);  // a Thursday, Monday being 0
  EXPECT_EQ(r.dateTimeValue.hour, 13);
  EXPECT_EQ(r.dateTimeValue.minute, 14);
  EXPECT_EQ(r.dateTimeValue.second, 15);
  QVariant back;
  // Reading back by the declared type QDateTime restores the same date and time.
  ASSERT_TRUE(mpos::HostToQt(r, "QDateTime", &back));
  EXPECT_EQ(back.toDateTime(), QDateTime(QDate(2015, 1, 1), QTime(13, 14, 15)));
  ASSERT_TRUE(mpos::HostToQt(r, "QString", &back));
  // Read for QString, the date comes out in ISO form starting with the date and time.
  EXPECT_TRUE(back.toString().startsWith(QStringLiteral("2015-01-01T13:14:15")));
}

}  // namespace
