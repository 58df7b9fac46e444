// Host texts that start with U+FFFE or U+FEFF: the driver takes them unit
// for unit, never as a byte-order mark, whichever way the host reaches it.
// One check, run by the native and by the COM path tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "component.h"

namespace mpos_test {

// For each text: SetParameter("Email") writes it back as given and the next
// Open hands it to the kit as given (takeKitLog: the kit stand-in's log lines
// since the last call); the Description property reads back as written.
// Expects the password and reader type set.
inline void ExpectTextsTakenUnitForUnit(hostcli::Component& c,
                                        const std::function<std::vector<std::string>()>& takeKitLog) {
  using hostcli::Value;
  const struct Row {
    const char* name;
    std::u16string text;
  } rows[] = {
      {"U+FFFE first", u"\uFFFEcashier@shop.example"},
      {"U+FEFF first", u"\uFEFFcashier@shop.example"},
      {"U+FFFE alone", u"\uFFFE"},
      {"U+FFFE, then U+FEFF", u"\uFFFE\uFEFFab"},
      {"U+FFFE inside", u"a\uFFFEb"},
  };
  const long description = c.FindProp(u"Description");
  ASSERT_GE(description, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const hostcli::CallOutcome set = c.Call(u"SetParameter", {Value::Text(u"Email"), Value::Text(r.text)});
    EXPECT_TRUE(set.result.boolean);
    EXPECT_EQ(set.params.at(1).text, r.text) << "the host's own parameter comes back as given";

    takeKitLog();
    EXPECT_TRUE(c.Call(u"Open", {Value::Text(u"")}).result.boolean);
    const std::string expected = "SetCredentials email=\"" + hostcli::ToUtf8(r.text) +
                                 "\" count=" + std::to_string(r.text.size() + 1) + " ";
    std::vector<std::string> credentials;
    for (const std::string& line : takeKitLog())
      if (line.rfind("SetCredentials", 0) == 0) credentials.push_back(line);
    ASSERT_EQ(credentials.size(), 1u);
    EXPECT_EQ(credentials[0].substr(0, expected.size()), expected);

    c.SetPropVal(description, Value::Text(r.text));
    Value read;
    ASSERT_TRUE(c.GetPropVal(description, &read));
    EXPECT_EQ(read.text, r.text);
  }
}

}  // namespace mpos_test
