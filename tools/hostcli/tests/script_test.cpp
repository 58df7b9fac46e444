// The script language of the stand-in host: argument kinds, the printed
// call, and one clear message for each kind of bad line.
#include "script.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

#include "paths.h"
#include "test_library.h"

namespace hostcli {
namespace {

TEST(ScriptArguments, KindsTable) {
  struct Row {
    const char* word;
    Value expected;
  } rows[] = {
      {"\"text\"", Value::Text(u"text")},
      {"\"a\\nb \\\"q\\\"\"", Value::Text(u"a\nb \"q\"")},
      {"\"Оплата\"", Value::Text(u"Оплата")},
      {"\"\"", Value::Text(u"")},
      {"42", Value::Int(42)},
      {"-7", Value::Int(-7)},
      {"10.50", Value::Float(10.5)},
      {"1e2", Value::Float(100)},
      {"true", Value::Bool(true)},
      {"false", Value::Bool(false)},
      {"empty", Value::Empty()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    Value v;
    std::string error;
    ASSERT_TRUE(ParseArgument(row.word, &v, &error)) << error;
    EXPECT_EQ(v, row.expected);
  }
  for (const char* bad : {"abc", "12x", "1.2.3", "True"}) {
    Value v;
    std::string error;
    EXPECT_FALSE(ParseArgument(bad, &v, &error)) << bad;
    EXPECT_NE(error.find("expected a \"quoted text\""), std::string::npos);
  }
}

TEST(ScriptArguments, FloatsIgnoreTheLocaleAComponentSet) {
  // A component may switch the C run time of the whole process to a locale
  // with a decimal comma; scripts keep their decimal point.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "Russian") && !std::setlocale(LC_ALL, "ru_RU.UTF-8"))
    GTEST_SKIP() << "no Russian locale here";
  Value v;
  std::string error;
  const bool parsed = ParseArgument("100.50", &v, &error);
  const std::string shown = Value::Float(2.25).Show();
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(v, Value::Float(100.5));
  EXPECT_EQ(shown, "2.25");
}

std::string RunScript(const std::string& script, bool* ok, std::string* errors) {
  std::ostringstream out, err;
  ScriptRunner runner(out);
  std::istringstream in(script);
  *ok = runner.Run(in, err);
  *errors = err.str();
  return out.str();
}

TEST(Script, CallPrintsResultAndEveryParameter) {
  const std::string lib = "\"" + TestComponentPath() + "\"";
  bool ok;
  std::string errors;
  std::string out = RunScript("load " + lib + " HostTestComponent\ninit\n"
                        "call ОплатитьПлатежнойКартой \"d\" \"\" 1.5 \"\" \"\" \"\" \"\"\n"
                        "set Value 3\nget Значение\ndone\n",
                        &ok, &errors);
  ASSERT_TRUE(ok) << errors;
  EXPECT_NE(out.find("  GetInfo: 2000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  result: boolean true\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  param 2: float 1.5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  param 6: text \"PAYMENT\\n[cut]\\nCOPY\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  integer 3\n"), std::string::npos) << out;
}

TEST(Script, AtNPassesAParameterOfThePreviousCall) {
  const std::string lib = "\"" + TestComponentPath() + "\"";
  bool ok;
  std::string errors;
  std::string out = RunScript("load " + lib + " HostTestComponent\ninit\n"
                              "call SetParameter \"Port\" \"COM7\"\ncall Open \"\"\n"
                              "call SetParameter \"Port\" @0\ncall Open \"\"\ndone\n",
                              &ok, &errors);
  ASSERT_TRUE(ok) << errors;
  EXPECT_NE(out.find("  param 0: text \"TEST-TEST-COM7\"\n"), std::string::npos) << out;
  RunScript("load " + lib + " HostTestComponent\ninit\ncall Open \"\"\ncall SetParameter @0 @1\n", &ok, &errors);
  EXPECT_FALSE(ok);
  EXPECT_NE(errors.find("line 4: argument 2: the previous call has no parameter 1"), std::string::npos) << errors;
}

TEST(Script, BadLinesAreNamedWithTheirNumber) {
  const std::string load = "load \"" + TestComponentPath() + "\" HostTestComponent\n";
  struct Row {
    const char* name;
    std::string script;
    const char* expected;
  } rows[] = {
      {"unknown method", load + "call Nope\n", "line 2: unknown method 'Nope'"},
      {"unknown property", load + "get Nope\n", "line 2: unknown property 'Nope'"},
      {"wrong kind", load + "call SetParameter \"Port\" abc\n", "line 2: argument 2: argument 'abc'"},
      {"wrong count", load + "call GetVersion 1\n", "line 2: method 'GetVersion' takes 0 parameter(s), 1 given"},
      {"no component", "init\n", "line 1: no component"},
      {"class not offered", "# comment\nload \"" + TestComponentPath() + "\" Other\n",
       "line 2: library '"},
      {"no library", "load \"" + ExecutableFolder() + "missing.bin\" X\n", "line 1: cannot load library"},
      {"unknown command", "dance\n", "line 1: unknown command 'dance'"},
      {"unclosed quote", load + "call GetLastError \"x\n", "line 2: unclosed quote"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool ok;
    std::string errors;
    RunScript(row.script, &ok, &errors);
    EXPECT_FALSE(ok);
    EXPECT_NE(errors.find(row.expected), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace hostcli
