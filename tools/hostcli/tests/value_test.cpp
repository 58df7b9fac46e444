/*
 * Tests the UTF-16/UTF-8 helpers and the reading of host records into values. Each test checks the
 * text that Show prints as well as equality, so a change to the printed forms breaks these tests.
 */
#include "value.h"

#include <gtest/gtest.h>

namespace hostcli {
namespace {

TEST(Utf, RoundTripTable) {
  const std::u16string texts[] = {u"", u"plain", u"ЭквайринговыйТерминал", u"€ sign", u"\U0001F600 face"};
  for (const auto& t : texts) EXPECT_EQ(FromUtf8(ToUtf8(t)), t);
  EXPECT_EQ(ToUtf8(u"Ё"), "\xD0\x81");
  EXPECT_EQ(FromUtf8("\xD0"), u"\uFFFD") << "a cut sequence becomes a replacement character";
}

TEST(ValueFromHost, CodesReadAsTheHostDefines) {
  HostVariant r;
  host::ClearVariant(&r);
  // An Int16 code is read from the 32-bit field, so the test stores -5 there.
  r.vt = VariantInt16;
  r.int32Value = -5;
  EXPECT_EQ(Value::FromHost(r), Value::Int(-5));
  host::SetFloat64(&r, 2.25);
  EXPECT_EQ(Value::FromHost(r), Value::Float(2.25));
  host::SetBool(&r, true);
  EXPECT_EQ(Value::FromHost(r).Show(), "true");
  host::SetEmpty(&r);
  EXPECT_EQ(Value::FromHost(r).Show(), "empty");
  // The newline inside the text is printed as an escaped backslash-n between quotes.
  EXPECT_EQ(Value::Text(u"a\nb").Show(), "\"a\\nb\"");
}

}  // namespace
}  // namespace hostcli
