// The driver's small text rules, as tables of cases.
#include <gtest/gtest.h>

#include "driver_rules.h"

namespace {

TEST(ReaderTypeCode, AcceptsCodesAndModelNames) {
  struct Case {
    std::u16string value;
    std::u16string code;
  } cases[] = {
      {u"0", u"0"}, {u"1", u"1"}, {u"2", u"2"}, {u"R41", u"0"}, {u"r42", u"1"}, {u"r43", u"2"},
      {u"3", u""},  {u"", u""},   {u" 1", u""}, {u"R44", u""},  {u"R4", u""},   {u"00", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    EXPECT_EQ(mpos::ReaderTypeCode(c.value), c.code);
  }
}

TEST(LocaleName, FromTheHostsText) {
  struct Case {
    std::u16string text;
    std::u16string name;
  } cases[] = {
      {u"ru_RU", u"ru_RU"}, {u"ru_ru", u"ru_RU"}, {u"rus_ru", u"ru_RU"}, {u"rus", u"ru_RUS"},
      {u"en_US", u"en_US"}, {u"de_DE", u"de_DE"}, {u"_ru__ru_", u"ru_RU"}, {u"en", u"en"},
      {u"a_b_c", u"a_b_c"}, {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(mpos::LocaleName(c.text), c.name);
  }
}

TEST(FrameworkVersionSuitable, NeedsAnInstalledFourPointFiveOrLater) {
  struct Case {
    const char* version;
    const char* install;
    bool passes;
  } cases[] = {
      {"4.5.51209", "1", true}, {"4.8.04084", "1", true}, {"4.0.30319", "1", false},
      {"3.5.30729", "1", false}, {"4.5.51209", "0", false}, {"4.5.51209", "", false},
      {"4", "1", false},         {"", "1", false},         {"4.x", "1", false},
      {"5.0", "1", true},        {"4.5", "1", true},       {"4..5", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " install " + c.install);
    EXPECT_EQ(mpos::FrameworkVersionSuitable(c.version, c.install), c.passes);
  }
}

}  // namespace
