// The script language of the stand-in host: words and comments, argument
// kinds and text escapes, the printed call with the errors the component
// reported, windows nobody answers, and one clear message for each kind of
// bad line.
#include "script.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <sstream>

#include "paths.h"
#include "test_library.h"

namespace hostcli {
namespace {

// The rows show where a comment begins. A hash at the start of a line, after a space, or right
// after a closing quote ends the words. A hash inside quotes, or inside a bare word such as C#7,
// stays part of the word.
TEST(ScriptWords, CommentsStartAtAHashOutsideQuotes) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  } rows[] = {
      {"# a whole comment line", {}},
      {"   # indented", {}},
      {"load testcomponent HostTestComponent   # library and class", {"load", "testcomponent", "HostTestComponent"}},
      {"call X \"a # b\" 1 # note", {"call", "X", "\"a # b\"", "1"}},
      {"call X \"a\"# note right after a text", {"call", "X", "\"a\""}},
      {"set Label C#7", {"set", "Label", "C#7"}},
  };
  // A quoted word keeps its quotes here; turning it into a value is the job of ParseArgument.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(SplitWords(row.line, &words, &error)) << error;
    EXPECT_EQ(words, row.words);
  }
}

// The recognised escapes are \n, \t, \r, \" and \\.
TEST(ScriptArguments, TextEscapes) {
  struct Row {
    const char* word;
    std::u16string expected;
  } rows[] = {
      {R"("a\nb")", u"a\nb"},
      {R"("tab\there")", u"tab\there"},
      {R"("cr\r")", u"cr\r"},
      {R"("say \"hi\"")", u"say \"hi\""},
      {R"("Z:\\tmp\\gate")", u"Z:\\tmp\\gate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    Value v;
    std::string error;
    ASSERT_TRUE(ParseArgument(row.word, &v, &error)) << error;
    EXPECT_EQ(v, Value::Text(row.expected));
  }
  // A single backslash before anything else is refused rather than changed:
  // "Z:\tmp\gate" would otherwise become a tab and a silently dropped '\'.
  for (const char* bad : {R"("Z:\tmp\gate")", R"("\q")", R"("C:\VZT")"}) {
    SCOPED_TRACE(bad);
    Value v;
    std::string error;
    EXPECT_FALSE(ParseArgument(bad, &v, &error));
    // The message names the escape it met and shows how to write a plain backslash.
    EXPECT_NE(error.find("unknown escape '\\"), std::string::npos) << error;
    EXPECT_NE(error.find("write a backslash as \\\\"), std::string::npos) << error;
  }
}

// A word's kind follows from its form. Quotes give text, a plain whole number gives an integer,
// and a decimal point or exponent gives a float, so "10.50" becomes 10.5. The lower-case words
// true, false and empty give the remaining kinds.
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
  // Anything else is refused, including "True", since the boolean words are lower case only. The
  // message lists the accepted kinds, starting with quoted text.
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
  // Windows names this locale "Russian" and POSIX systems "ru_RU.UTF-8". If neither exists, no
  // decimal comma can be set and the test is skipped.
  if (!std::setlocale(LC_ALL, "Russian") && !std::setlocale(LC_ALL, "ru_RU.UTF-8"))
    GTEST_SKIP() << "no Russian locale here";
  Value v;
  std::string error;
  // Parsing and printing both run while the Russian locale is active. "100.50" must still read as
  // 100.5, and 2.25 must still print with a point.
  const bool parsed = ParseArgument("100.50", &v, &error);
  const std::string shown = Value::Float(2.25).Show();
  // The locale is restored before any assertion. A failing ASSERT returns at once and would
  // otherwise leave the whole process in the Russian locale for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(v, Value::Float(100.5));
  EXPECT_EQ(shown, "2.25");
}

// Runs a script given as a string. Standard output is returned, the error stream goes to *errors,
// and *ok receives Run's answer.
std::string RunScript(const std::string& script, bool* ok, std::string* errors) {
  std::ostringstream out, err;
  ScriptRunner runner(out);
  std::istringstream in(script);
  *ok = runner.Run(in, err);
  *errors = err.str();
  return out.str();
}

// The call names the method in Russian, while set and get use the property's English and Russian
// names, so both name tables are exercised.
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
  // The printed text escapes its line breaks, so each break in the slip appears as a backslash
  // followed by n.
  EXPECT_NE(out.find("  param 6: text \"PAYMENT\\n[cut]\\nCOPY\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  integer 3\n"), std::string::npos) << out;
}

TEST(Script, AtNPassesAParameterOfThePreviousCall) {
  const std::string lib = "\"" + TestComponentPath() + "\"";
  bool ok;
  std::string errors;
  // @0 passes the text that the first Open wrote back into its parameter 0. The doubled TEST-
  // prefix in the expected line comes from passing that text through SetParameter and Open again.
  std::string out = RunScript("load " + lib + " HostTestComponent\ninit\n"
                              "call SetParameter \"Port\" \"COM7\"\ncall Open \"\"\n"
                              "call SetParameter \"Port\" @0\ncall Open \"\"\ndone\n",
                              &ok, &errors);
  ASSERT_TRUE(ok) << errors;
  EXPECT_NE(out.find("  param 0: text \"TEST-TEST-COM7\"\n"), std::string::npos) << out;
  // Open takes one parameter, so @1 has nothing to refer to. The error names the fourth line and
  // the second argument.
  RunScript("load " + lib + " HostTestComponent\ninit\ncall Open \"\"\ncall SetParameter @0 @1\n", &ok, &errors);
  EXPECT_FALSE(ok);
  EXPECT_NE(errors.find("line 4: argument 2: the previous call has no parameter 1"), std::string::npos) << errors;
}

TEST(Script, EchoPrintsItsLineAsItStands) {
  bool ok;
  std::string errors;
  // The unclosed quote, the hash and the unknown escape \V all pass untouched, because echo prints
  // the line as it stands after "> ".
  const std::string out = RunScript("echo Pay \"100 # not a comment C:\\VZT\n", &ok, &errors);
  ASSERT_TRUE(ok) << errors;
  EXPECT_EQ(out, "> echo Pay \"100 # not a comment C:\\VZT\n");
}

TEST(Script, ErrorsTheComponentReportsArePrintedWhereTheyHappen) {
  const std::string lib = "\"" + TestComponentPath() + "\"";
  bool ok;
  std::string errors;
  // A number where SetParameter expects text makes the component report an error during the call.
  const std::string out = RunScript("load " + lib + " HostTestComponent\ninit\n"
                                    "call SetParameter \"Port\" 5   # a number where a text is due\n"
                                    "call GetLastError \"\"\n",
                                    &ok, &errors);
  ASSERT_TRUE(ok) << errors;
  // The report is printed between the call's own line and its "called" line, with code, source and
  // text.
  const std::string reported =
      "> call SetParameter \"Port\" 5   # a number where a text is due\n"
      "  ReportError: code 1002, source \"HostTestComponent\", text \"Port: a text is expected\"\n"
      "  called: true\n";
  EXPECT_NE(out.find(reported), std::string::npos) << out;
  // The search starts only after the GetLastError line, which shows the report is printed once and
  // not repeated on the next call.
  EXPECT_EQ(out.find("ReportError", out.find("> call GetLastError")), std::string::npos) << "printed once" << out;
}

TEST(Script, ErrorsAddedToTheComErrorLogArePrintedWhereTheyHappen) {
#if !defined(_WIN32)
  // Outside Windows the COM path needs ZEMVO_REGISTRY, and a freshly removed file keeps other
  // tests' registrations out.
  const std::string registry = std::string(::testing::TempDir()) + "hostcli_script_registry.txt";
  std::remove(registry.c_str());
  setenv("ZEMVO_REGISTRY", registry.c_str(), 1);
#endif
  const std::string server = "\"" + ExecutableFolder() + LibraryFileName("testcomserver") + "\"";
  bool ok;
  std::string errors;
  // The script unregisters the server at its end, so the identifier does not stay registered after
  // the test.
  const std::string out =
      RunScript("com " + server + " AddIn.HostTestCom\ninit\ndone\nunregister " + server + "\n", &ok, &errors);
#if !defined(_WIN32)
  // Cleanup runs before the assertions, so a failing ASSERT cannot leave the variable set for
  // later tests.
  unsetenv("ZEMVO_REGISTRY");
  std::remove(registry.c_str());
#endif
  ASSERT_TRUE(ok) << errors;
  // The entry the add-in added to the error log during Init is printed under init, before Init's
  // own result.
  EXPECT_NE(out.find("> init\n  AddError: code 1002, source \"HostTestCom\", text \"started\"\n  Init: true\n"),
            std::string::npos)
      << out;
}

#if defined(_WIN32)
// The test component's DeviceTest asks "Test the device?" in a message box.
TEST(Script, AWindowNobodyAnswersIsShownThenClosedAtTheTimeOut) {
  const std::string load = "load \"" + TestComponentPath() + "\" HostTestComponent\ninit\n";
  bool ok;
  std::string errors;
  // With timeout 3, the message box is left unanswered for three seconds and then closed.
  const std::string out = RunScript(load + "timeout 3\ncall DeviceTest \"\" \"\"\ncall GetVersion\n", &ok, &errors);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("  window \"HostTestComponent\" waits for an answer: \"Test the device?\"; buttons: OK Cancel. "
                     "Answer it with 'press <button> \"HostTestComponent\"' on the line before the call; "
                     "closed in 3 s ('timeout <seconds>')\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  window \"HostTestComponent\": no answer within 3 s, closing it\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  result: boolean false\n"), std::string::npos) << "the box answered Cancel" << out;
  EXPECT_NE(errors.find("line 4: the call's window \"HostTestComponent\" had no answer within 3 s and was closed"),
            std::string::npos)
      << errors;
  EXPECT_EQ(out.find("GetVersion"), std::string::npos) << "the script stops at that call";

  const std::string pressed =
      RunScript(load + "press OK \"HostTestComponent\"\ncall DeviceTest \"\" \"\"\n", &ok, &errors);
  ASSERT_TRUE(ok) << errors;
  EXPECT_NE(pressed.find("  window \"HostTestComponent\": \"Test the device?\" -> pressed OK\n"), std::string::npos)
      << pressed;
  EXPECT_NE(pressed.find("  result: boolean true\n"), std::string::npos) << pressed;
  EXPECT_EQ(pressed.find("waits for an answer"), std::string::npos) << pressed;
}
#else
TEST(Script, ComWithoutTheRegistryStandInNamesItsVariable) {
  // The variable's text is copied because the pointer from getenv need not stay valid after
  // unsetenv. It is put back only if it was set.
  const char* saved = std::getenv("ZEMVO_REGISTRY");
  const std::string keep = saved ? saved : "";
  unsetenv("ZEMVO_REGISTRY");
  bool ok;
  std::string errors;
  RunScript("com \"" + ExecutableFolder() + LibraryFileName("testcomserver") + "\" AddIn.HostTestCom\n", &ok, &errors);
  if (saved) setenv("ZEMVO_REGISTRY", keep.c_str(), 1);
  EXPECT_FALSE(ok);
  // Without the variable, registration fails inside DllRegisterServer, and the message names both
  // the export and the variable to set.
  EXPECT_NE(errors.find("line 1: DllRegisterServer of '"), std::string::npos) << errors;
  EXPECT_NE(errors.find("the registry stand-in is not set; name its file in the variable ZEMVO_REGISTRY"),
            std::string::npos)
      << errors;
}
#endif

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
      {"unknown escape in an argument", load + "call SetParameter \"Port\" \"C:\\gate\"\n",
       "line 2: text \"C:\\gate\": unknown escape '\\g'"},
      {"unknown escape in a caption", load + "press OK \"C:\\gate\"\n", "line 2: text \"C:\\gate\": unknown escape"},
      {"a library path keeps its backslashes", "load \"C:\\no\\such.dll\" X\n", "line 1: cannot load library"},
      {"timeout without seconds", "timeout soon\n", "line 1: 'timeout' expects a whole number of seconds"},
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
