// The Linux OLE layer keeps the platform's rules: OLE strings with their
// length, variant copies, one-dimensional variant arrays and GUID texts.
#include "com_addin.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// SysStringLen reports the six characters, and a zero still follows at index 6.
TEST(OleStrings, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"Оплата");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 6u);
  EXPECT_EQ(s[6], 0);
  BSTR withZero = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(withZero), 3u) << "the length, not the first zero, counts";
  // A null string has length 0, and SysFreeString accepts null.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(s);
  SysFreeString(withZero);
  SysFreeString(nullptr);
}

// VariantCopy gives b its own string, so clearing a and clearing b free two separate strings.
TEST(OleVariants, LayoutAndCopies) {
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"text");
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal) << "a copy owns its own string";
  EXPECT_EQ(std::u16string(b.bstrVal), u"text");
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(b.vt, VT_EMPTY);
}

TEST(OleSafeArrays, ElementsBoundsAndReplacement) {
  // This is a vector of three variants with lower bound 0, so the upper bound checked below is 2.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  ASSERT_NE(array, nullptr);
  LONG upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(upper, 2);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 7;
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(array, &index, &v), S_OK);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"replaced");
  // A second put at index 1 replaces the int. The array holds its own copy of the string, so v can
  // be cleared straight after.
  ASSERT_EQ(SafeArrayPutElement(array, &index, &v), S_OK);
  VariantClear(&v);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(out.bstrVal), u"replaced");
  VariantClear(&out);
  // Index 3 is one past the upper bound, so the read is refused.
  index = 3;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &out), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(OleGuids, TextRoundTripAndContractIdentifiers) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(u"{AB634001-F13D-11D0-A459-004095E1DAEA}", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, IID_IInitDone));
  OLECHAR text[39];
  // A GUID text is 38 characters; the 39 returned includes the terminator.
  ASSERT_EQ(StringFromGUID2(IID_ILocale, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{E88A191E-8F52-4261-9FAE-FF7AA84F5D7E}");
  // A text one digit short is refused, and so is a text without braces.
  EXPECT_EQ(CLSIDFromString(u"{AB634001-F13D-11D0-A459-004095E1DAE}", &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromString(u"AB634001-F13D-11D0-A459-004095E1DAEA", &clsid), E_INVALIDARG);
}

}  // namespace
