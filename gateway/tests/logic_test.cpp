// Unit tests of the gateway's pure logic: text utilities, request texts and
// rules, result fields, slips, the action table and the fixed texts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "actions.h"
#include "gateway_texts.h"
#include "requests.h"
#include "text_utils.h"
#include "utf.h"

namespace gateway {
namespace {

using Fields = std::vector<std::string>;

// SplitByChar trims blanks and tabs from the two ends of the whole text only, then cuts at every
// delimiter, so n delimiters always give n+1 fields. An empty or all-blank text therefore gives
// one empty field, not an empty list.
TEST(TextUtils, SplitByChar) {
  struct Row { const char* name; std::string text; char d; Fields expected; };
  const Row rows[] = {
      {"leading blanks trimmed", "  0 OK", ' ', {"0", "OK"}},
      {"empty text", "", ',', {""}},
      {"all blanks", " \t ", ',', {""}},
      {"empty last field", "x,y,", ',', {"x", "y", ""}},
      {"empty middle field", "a,,b", ',', {"a", "", "b"}},
      {"no delimiter", "abc", ',', {"abc"}},
      {"inner blanks stay", "\ta b , c \t", ',', {"a b ", " c"}},
      {"leading hash", "#A#B#C", '#', {"", "A", "B", "C"}},
  };
  for (const Row& r : rows) {
    // SCOPED_TRACE labels any failure in this pass of the loop with the row's name, so a failing
    // row can be told apart from the others.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SplitByChar(r.text, r.d), r.expected);
  }
}

// SplitByString cuts at each whole occurrence of the delimiter. A delimiter at the very end leaves
// a trailing empty field, as the path ending in the file name shows.
TEST(TextUtils, SplitByString) {
  EXPECT_EQ(SplitByString("C:\\VZT\\x\\holvexssl.dll", "holvexssl.dll"),
            (Fields{"C:\\VZT\\x\\", ""}));
  EXPECT_EQ(SplitByString("", "ab"), Fields{""});
  // Three occurrences give four fields: "1", "2", the empty text between the two final "ab", and
  // the empty rest after them.
  EXPECT_EQ(SplitByString("1ab2abab", "ab"), (Fields{"1", "2", "", ""}));
  // Unlike SplitByChar, nothing is trimmed here, so the blanks around "a" stay.
  EXPECT_EQ(SplitByString(" a ", "x"), Fields{" a "});
}

TEST(TextUtils, TrimReplaceConcat) {
  EXPECT_EQ(TrimChars("  a b\t", " \t"), "a b");
  EXPECT_EQ(TrimChars("   ", " "), "");
  std::u16string t = u"A DEF B DEF";
  // Only the first occurrence is replaced; the second DEF is left as it was.
  EXPECT_TRUE(ReplaceFirst(&t, u"DEF", u"x"));
  EXPECT_EQ(t, u"A x B DEF");
  // A placeholder that is not found returns false and leaves the text untouched.
  EXPECT_FALSE(ReplaceFirst(&t, u"NONE", u"y"));
  EXPECT_EQ(t, u"A x B DEF");
  // Null pointers in the list are skipped rather than ending or failing the join.
  EXPECT_EQ(ConcatText({"a", nullptr, "b"}), "ab");
  EXPECT_EQ(ConcatWideText({u"a", nullptr, u"c"}), u"ac");
}

TEST(TextUtils, NumbersAndDigits) {
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToWideText(2147483647), u"2147483647");
  EXPECT_FALSE(IsAllDigits(std::string()));
  EXPECT_TRUE(IsAllDigits(std::string("007")));
  EXPECT_FALSE(IsAllDigits(std::string(" 7")));
  // Only ASCII '0' to '9' count, so another script's digit makes the whole text fail.
  EXPECT_FALSE(IsAllDigits(u"1\u0661"));  // an Arabic-Indic digit is not 0-9
  // LeadingInt skips leading white space, takes an optional sign, reads digits up to the first
  // other character, and gives 0 when no digit follows.
  EXPECT_EQ(LeadingInt(std::string("  -12ab")), -12);
  EXPECT_EQ(LeadingInt(std::string("OK")), 0);
  EXPECT_EQ(LeadingInt(u" 957"), 957);
  // Eleven digits exceed int32, and the result saturates at 2147483647 instead of wrapping.
  EXPECT_EQ(LeadingInt(std::string("99999999999")), 2147483647);
}

// These texts depend on the current time, so only their shape is checked. The time is six HHMMSS
// digits, and the "%Y-%m-%d %X" form puts '-' at index 4 and a blank at index 10.
TEST(TextUtils, ClockTexts) {
  const std::u16string digits = NowTimeDigits();
  EXPECT_EQ(digits.size(), 6u);
  EXPECT_TRUE(IsAllDigits(digits));
  const std::string now = NowText();
  ASSERT_GE(now.size(), 11u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], ' ');
}

// ASCII passes unchanged both ways. An empty text converts to an empty result, not to an absent
// one.
TEST(TextUtils, AsciiConversionsRoundTrip) {
  EXPECT_EQ(NarrowToWide("abc 123"), u"abc 123");
  EXPECT_EQ(WideToNarrow(u"abc 123"), std::optional<std::string>("abc 123"));
  EXPECT_EQ(WideToNarrow(u""), std::optional<std::string>(""));
  EXPECT_EQ(NarrowToWide(""), u"");
  EXPECT_EQ(ToWideList({"a", "", "b"}), (std::vector<std::u16string>{u"a", u"", u"b"}));
}

// A wide text the gateway's code page cannot carry whole gives no narrow
// text at all, never a part of it.
TEST(TextUtils, WideTextsOutsideTheCodePageDoNotConvert) {
  // Each row has at least one unit that fails WideToNarrow's round trip: a character the code page
  // lacks, a lone high or low surrogate, or an embedded null. The null ends the C-string
  // conversion early, so the text read back is shorter.
  const std::u16string rows[] = {
      u"ü12", u"漢字", u"1\u20282", u"7\U0001F600", std::u16string(1, char16_t{0xD800}) + u"1",
      u"1" + std::u16string(1, char16_t{0xDC00}), std::u16string(u"1\0" u"2", 3),
  };
  for (const std::u16string& text : rows) {
    // host::ToUtf8 lets the trace show texts that have no narrow form.
    SCOPED_TRACE(host::ToUtf8(text));
    EXPECT_EQ(WideToNarrow(text), std::nullopt);
  }
}

// An empty receipt is written as "1 " with a trailing blank. An RRN is added after one more blank,
// so an empty receipt with an RRN yields two blanks in a row, and an empty RRN adds nothing.
TEST(Requests, ThreeForms) {
  EXPECT_EQ(BuildRequest(1, 24), "1 24");
  EXPECT_EQ(BuildRequest(7, 1, "123", 10000), "7 1 10000 123");
  EXPECT_EQ(BuildRequest(7, 1, "", 10000), "7 1 10000 1 ");
  EXPECT_EQ(BuildRequest(7, 2, "", 500, "12345678901"), "7 2 500 1  12345678901");
  EXPECT_EQ(BuildRequest(7, 2, "9", 500, ""), "7 2 500 9");
  EXPECT_EQ(BuildRequest(-3, 4), "-3 4");
}

// CheckAmount accepts only positive amounts that are whole kopecks and fit int32. For example,
// 100.5 becomes 10050. 1.125 is 112.5 kopecks, which shows as 113 but is refused. The 0.1+0.2 row
// shows that tiny float error is tolerated.
TEST(Requests, AmountCheck) {
  struct Row { const char* name; Amount amount; bool ok; int32_t kopecks; std::u16string shown; };
  const Row rows[] = {
      {"whole", AmountOf(100.0), true, 10000, u""},
      {"integer", AmountOf(int64_t{7}), true, 700, u""},
      {"kopecks", AmountOf(100.5), true, 10050, u""},
      {"float noise", AmountOf(0.1 + 0.2), true, 30, u""},
      {"fraction of a kopeck", AmountOf(1.125), false, 113, u"113"},
      {"zero", AmountOf(0.0), false, 0, u"0"},
      {"one kopeck", AmountOf(0.01), true, 1, u""},
      // Positive, but 0 whole kopecks: refused like 0.
      {"below half a kopeck", AmountOf(0.00004), false, 0, u"0"},
      {"just below half a kopeck", AmountOf(0.0049), false, 0, u"0"},
      {"smallest positive", AmountOf(4.9e-324), false, 0, u"0"},
      {"negative", AmountOf(-5.0), false, -500, u"-500"},
      // No kopeck value fits 32 bits: the message shows what the host passed.
      {"beyond 32 bits", AmountOf(30000000.0), false, 0, u"30000000"},
      {"far beyond", AmountOf(1e20), false, 0, u"1e+20"},
      {"beyond, with kopecks", AmountOf(21474836.475), false, 0, u"21474836.475"},
      {"largest integer", AmountOf(int64_t{INT64_MAX}), false, 0, u"9223372036854775807"},
      {"smallest integer", AmountOf(int64_t{INT64_MIN}), false, 0, u"-9223372036854775808"},
      {"infinite", AmountOf(HUGE_VAL), false, 0, u"inf"},
      {"not a number", AmountOf(std::nan("")), false, 0, u"nan"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Starting at -1 means an accepted row whose kopecks were never written cannot pass by chance.
    int32_t kopecks = -1;
    std::u16string shown;
    EXPECT_EQ(CheckAmount(r.amount, &kopecks, &shown), r.ok);
    // Accepted rows check only the kopecks and refused rows check only the shown text. The texts
    // are compared as UTF-8.
    if (r.ok) EXPECT_EQ(kopecks, r.kopecks);
    else EXPECT_EQ(host::ToUtf8(shown), host::ToUtf8(r.shown));
  }
}

TEST(Requests, CardRules) {
  // ts is the time-digit text that replaces an unfit receipt; it is fixed here so the expected
  // requests do not depend on the clock.
  const char16_t* ts = u"101112";
  // As the rows show, the first setting becomes the first request field. The second (15 or 14)
  // changes how receipts are checked, and the third keys Cancel on the RRN (0) or the receipt (1),
  // while 2 refuses it.
  const CardSettings strict{3, 15, 0};
  const CardSettings loose{3, 14, 0};
  const CardSettings byReceipt{3, 15, 1};
  const CardSettings badCancel{3, 15, 2};
  struct Row {
    const char* name;
    CardOperation op;
    CardSettings settings;
    double amount;
    std::u16string receipt, rrn;
    std::string request;    // expected when ok
    std::u16string error;   // expected 484 text otherwise
    // Defaults to false, so only the rows whose cancel is keyed on the RRN need to set it.
    bool byRrn = false;
  };
  const std::u16string rrn11 = u"12345678901";
  // Operation codes read from the rows: Pay 1, Cancel 2, Return 3, Authorise 9, Confirm 10. The
  // amount is checked before the receipt. Under 15, an unfit receipt is replaced by ts; under 14,
  // it is refused, except in an RRN-keyed cancel.
  const Row rows[] = {
      {"pay, empty receipt", CardOperation::Pay, strict, 100, u"", u"", "3 1 10000 101112"},
      {"pay, receipt kept", CardOperation::Pay, strict, 1, u"42", u"", "3 1 100 42"},
      {"pay, ten digits under 15", CardOperation::Pay, strict, 1, u"1234567890", u"", "3 1 100 101112"},
      {"pay, letter under 15", CardOperation::Pay, strict, 1, u"12a", u"", "3 1 100 101112"},
      {"pay, ten digits under 14", CardOperation::Pay, loose, 1, u"1234567890", u"", "3 1 100 1234567890"},
      {"pay, blank in receipt under 14", CardOperation::Pay, loose, 1, u"1 2", u"", "",
       u"484: Неверное значение [1 2] у параметра запроса \"Номер чека\""},
      {"return", CardOperation::Return, strict, 2.5, u"", u"", "3 3 250 101112"},
      {"amount refused first", CardOperation::Pay, strict, 1.125, u"", u"", "",
       u"484: Неверное значение [113] у параметра запроса \"Сумма\""},
      {"authorise, empty receipt", CardOperation::Authorise, strict, 1, u"", u"", "",
       u"484: Неверное значение [] у параметра запроса \"Номер чека\""},
      {"authorise", CardOperation::Authorise, strict, 1, u"77", u"", "3 9 100 77"},
      {"confirm, empty rrn", CardOperation::Confirm, strict, 1, u"77", u"", "",
       u"484: Неверное значение [] у параметра запроса \"RRN\""},
      {"confirm", CardOperation::Confirm, strict, 1, u"77", u"5", "3 10 100 77 5"},
      {"cancel by rrn", CardOperation::Cancel, strict, 1, u"55", rrn11, "3 2 100 55 12345678901", u"", true},
      {"cancel by rrn, bad receipt stamped", CardOperation::Cancel, loose, 1, u"x", rrn11,
       "3 2 100 101112 12345678901", u"", true},
      {"cancel by rrn, ten-digit rrn", CardOperation::Cancel, strict, 1, u"55", u"1234567890", "",
       u"484: Неверное значение [1234567890] у параметра запроса \"RRN\""},
      {"cancel by receipt, empty rrn", CardOperation::Cancel, byReceipt, 1, u"55", u"", "3 2 100 55"},
      {"cancel by receipt, bad receipt", CardOperation::Cancel, byReceipt, 1, u"5x", u"", "",
       u"484: Неверное значение [5x] у параметра запроса \"Номер чека\""},
      {"cancel by receipt, rrn with a blank", CardOperation::Cancel, byReceipt, 1, u"55", u"1 2", "",
       u"484: Неверное значение [1 2] у параметра запроса \"RRN\""},
      {"cancel parameter 2", CardOperation::Cancel, badCancel, 1, u"55", rrn11, "",
       u"484: Неверное значение [55] у параметра запроса \"Номер чека\""},
      {"cancel authorisation = cancel", CardOperation::CancelAuthorisation, strict, 1, u"55", rrn11,
       "3 2 100 55 12345678901", u"", true},
      // Texts the module's code page cannot carry: refused, never sent short.
      {"pay, receipt outside the code page", CardOperation::Pay, loose, 1, u"ü12", u"", "",
       u"484: Неверное значение [ü12] у параметра запроса \"Номер чека\""},
      {"pay, same receipt stamped under 15", CardOperation::Pay, strict, 1, u"ü12", u"", "3 1 100 101112"},
      {"confirm, rrn outside the code page", CardOperation::Confirm, strict, 1, u"77", u"漢字", "",
       u"484: Неверное значение [漢字] у параметра запроса \"RRN\""},
      {"cancel by receipt, rrn outside the code page", CardOperation::Cancel, byReceipt, 1, u"7", u"ü",
       "", u"484: Неверное значение [ü] у параметра запроса \"RRN\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Checking all four outputs per row also proves that a refused plan leaves the request empty
    // and a good one leaves the error text empty.
    const CardRequest plan = PlanCardRequest(r.op, r.settings, AmountOf(r.amount), r.receipt, r.rrn, ts);
    EXPECT_EQ(plan.ok, r.error.empty());
    EXPECT_EQ(plan.request, r.request);
    EXPECT_EQ(plan.errorText, r.error);
    EXPECT_EQ(plan.cancelByRrn, r.byRrn);
  }
}

// ResultLine builds "f0,f1,..." so that each parsed field names its own index.
std::string ResultLine(int fields) {
  std::string line;
  for (int i = 0; i < fields; ++i) line += (i ? "," : "") + std::string("f") + std::to_string(i);
  return line;
}

// The rows show that a 30-field line is parsed, while 29 fields or an empty line leave every field
// empty. The card number is field 4, the receipt 11, the authorisation code 16 and the RRN 17.
TEST(Requests, ParseAuthResult) {
  const AuthResult full = ParseAuthResult(ResultLine(35));
  EXPECT_EQ(full[kFieldCardNumber], u"f4");
  EXPECT_EQ(full[kFieldReceiptNumber], u"f11");
  EXPECT_EQ(full[kFieldAuthorizationCode], u"f16");
  EXPECT_EQ(full[kFieldRrn], u"f17");
  EXPECT_EQ(full[32], u"f32");
  const AuthResult thirty = ParseAuthResult(ResultLine(30));
  EXPECT_EQ(thirty[29], u"f29");
  EXPECT_EQ(thirty[30], u"");
  for (const std::u16string& f : ParseAuthResult(ResultLine(29))) EXPECT_EQ(f, u"");
  for (const std::u16string& f : ParseAuthResult("")) EXPECT_EQ(f, u"");
}

// Copies are joined by "\n[cut]\n". An empty slip stays empty, and a count of 1 or less gives the
// slip once.
TEST(Requests, SlipCopies) {
  EXPECT_EQ(SlipCopiesText("", 3), "");
  EXPECT_EQ(SlipCopiesText("R", 0), "R");
  EXPECT_EQ(SlipCopiesText("R", 1), "R");
  EXPECT_EQ(SlipCopiesText("R", -4), "R");
  EXPECT_EQ(SlipCopiesText("R", 2), "R\n[cut]\nR");
  EXPECT_EQ(SlipCopiesText("R", 3), "R\n[cut]\nR\n[cut]\nR");
  // A huge count stops at a bounded size instead of exhausting memory.
  const std::string big = SlipCopiesText(std::string(1000, 'x'), 2000000000);
  // Each copy costs 1000 characters plus a 7-character separator. These bounds check that the
  // output lands between 8 Mi and 16 Mi characters.
  EXPECT_LE(big.size(), size_t{1} << 24);
  EXPECT_GT(big.size(), size_t{1} << 23);
}

// The XML is pinned to an exact length, one line, a fixed header and 18 Action elements.
// MenuAdministrator can be looked up but is not listed.
TEST(Actions, XmlHasEighteenActionsOnOneLine) {
  const std::u16string xml = ActionsXml();
  EXPECT_EQ(xml.size(), 1080u);
  EXPECT_EQ(xml.find(u'\n'), std::u16string::npos);
  EXPECT_EQ(xml.rfind(u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Actions>\t<Action ", 0), 0u);
  size_t count = 0;
  // Searching again from at+1 counts each "<Action " start once.
  for (size_t at = xml.find(u"<Action "); at != std::u16string::npos; at = xml.find(u"<Action ", at + 1))
    ++count;
  EXPECT_EQ(count, 18u);
  EXPECT_EQ(xml.find(u"MenuAdministrator"), std::u16string::npos);
  EXPECT_NE(xml.find(u"\t<Action Name=\"CDKey\" Caption=\"\u0421D ключей\" /> "), std::u16string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 13), u"/> </Actions>");
}

// Lookup is case-sensitive, so "echotest" does not find EchoTest. Names must be given exactly as
// stored.
TEST(Actions, LookupIsExact) {
  ASSERT_NE(FindServiceAction(u"MenuAdministrator"), nullptr);
  EXPECT_EQ(FindServiceAction(u"MenuAdministrator")->code, 29);
  EXPECT_EQ(FindServiceAction(u"echotest"), nullptr);
  EXPECT_EQ(FindServiceAction(u"LoadPapameters")->code, 35);
}

// Empty text gives None whatever the action or flag. The other rows fix the choice for short and
// long texts, with and without the flag.
TEST(Actions, ReceiptWindowChoice) {
  const ServiceAction& small = *FindServiceAction(u"SmallReport");
  const ServiceAction& echo = *FindServiceAction(u"EchoTest");
  const std::string threeLines = "a\nb\nc";
  const std::string fiftyLines(50, '\n');
  EXPECT_EQ(ChooseReceiptWindow(small, threeLines, false), ReceiptWindow::Dialog);
  EXPECT_EQ(ChooseReceiptWindow(echo, fiftyLines, false), ReceiptWindow::Box);
  EXPECT_EQ(ChooseReceiptWindow(echo, std::string(21, '\n'), true), ReceiptWindow::Dialog);
  EXPECT_EQ(ChooseReceiptWindow(small, std::string(20, '\n'), true), ReceiptWindow::Box);
  EXPECT_EQ(ChooseReceiptWindow(small, "", true), ReceiptWindow::None);
  EXPECT_EQ(ChooseReceiptWindow(small, "", false), ReceiptWindow::None);
}

TEST(Actions, CrLf) {
  // Each \n gets a \r before it, including one that already follows a \r, so "\r\n" becomes
  // "\r\r\n".
  EXPECT_EQ(ToCrLf(u"a\nb\r\nc"), u"a\r\nb\r\r\nc");
  EXPECT_EQ(ToCrLf(u""), u"");
}

// SettingsXml fills three DefaultValue attributes in order and escapes & and <. No DEF_
// placeholder may survive, and empty values give empty attributes.
TEST(Texts, SettingsXmlFillsAndEscapes) {
  const std::u16string xml = SettingsXml(u"C:\\A&B\\holvexssl.dll", u"C:\\cfg", u"3<5");
  EXPECT_NE(xml.find(u"DefaultValue=\"C:\\A&amp;B\\holvexssl.dll\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"DefaultValue=\"C:\\cfg\""), std::u16string::npos);
  EXPECT_NE(xml.find(u"DefaultValue=\"3&lt;5\""), std::u16string::npos);
  EXPECT_EQ(xml.find(u"DEF_"), std::u16string::npos);
  EXPECT_EQ(xml.find(u'\n'), std::u16string::npos);
  EXPECT_EQ(xml.rfind(u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u);
  const std::u16string empty = SettingsXml(u"", u"", u"");
  EXPECT_NE(empty.find(u"DefaultValue=\"\""), std::u16string::npos);
}

// Each message is the code, a colon, a blank and the text. BadValueText puts the value in brackets
// and the parameter's name in quotes.
TEST(Texts, MessageForms) {
  EXPECT_EQ(UnknownParameterText(u"DllVersion"),
            u"483: Параметр DllVersion не существует. Проверьте его наименование");
  EXPECT_EQ(UnknownActionText(u"echotest"),
            u"485: Действие echotest не существует. Проверьте его наименованиел");
  EXPECT_EQ(BadValueText(u"0", kValueEcrNumber),
            u"484: Неверное значение [0] у параметра запроса \"Номер ККМ в точке обслуживания\"");
  EXPECT_EQ(CodedText(481, u"x"), u"481: x");
}

}  // namespace
}  // namespace gateway
