// Slip layout and answer splitting, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slip_format.h"

namespace {

// Encodes each UTF-16 unit on its own as one to three UTF-8 bytes; surrogate pairs are not
// combined. Tests compare through it so that a failure prints readable Cyrillic. For example, 'Ч'
// (0x0427) is below 0x800 and becomes 0xD0 0xA7.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Splitting on ';' keeps empty fields, so n separators always give n + 1 fields. Even an empty
// answer yields one empty field.
TEST(SplitAnswer, KeepsEveryFieldEmptyOnesIncluded) {
  struct Case {
    const char* name;
    std::u16string answer;
    std::vector<std::u16string> fields;
  } cases[] = {
      {"empty answer is one empty field", u"", {u""}},
      {"two separators make an empty field", u"a;;b", {u"a", u"", u"b"}},
      {"trailing separator", u"a;", {u"a", u""}},
      {"only separators", u";;", {u"", u"", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const mpos::AnswerFields fields = mpos::SplitAnswer(c.answer);
    EXPECT_EQ(std::vector<std::u16string>(fields.begin(), fields.end()), c.fields);
  }
  // Ten separators give eleven fields, so this passes only while kMinAnswerFields is eleven.
  EXPECT_EQ(mpos::SplitAnswer(u"0;1;2;3;4;5;6;7;8;9").size(), 10u);  // one short of an answer
  EXPECT_EQ(mpos::SplitAnswer(u";;;;;;;;;;").size(), mpos::kMinAnswerFields);
}

// The head runs up to, but not including, the eleventh separator. An answer with fewer fields
// comes back whole, even when its last field is empty.
TEST(AnswerHead, TheFirstElevenFieldsOnly) {
  struct Case {
    const char* name;
    std::u16string answer;
    std::u16string head;
  } cases[] = {
      {"empty answer", u"", u""},
      {"ten fields: all of it", u"0;1;2;3;4;5;6;7;8;9", u"0;1;2;3;4;5;6;7;8;9"},
      {"eleven fields: all of it", u"0;1;2;3;4;5;6;7;8;9;10", u"0;1;2;3;4;5;6;7;8;9;10"},
      {"twelve fields", u"0;1;2;3;4;5;6;7;8;9;10;11", u"0;1;2;3;4;5;6;7;8;9;10"},
      {"empty eleventh field, more after it", u";;;;;;;;;;;x;y", u";;;;;;;;;;"},
      {"a long field after the head", u"0;1;2;3;4;5;6;7;8;9;10;" + std::u16string(100000, u'x'),
       u"0;1;2;3;4;5;6;7;8;9;10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string_view head = mpos::AnswerHead(c.answer);
    EXPECT_EQ(Utf8(std::u16string(head)), Utf8(c.head));
    // Equal data pointers show that the head is a view starting at the answer's own buffer. That
    // is why the 100000-unit tail costs nothing.
    EXPECT_EQ(head.data(), c.answer.data()) << "a view into the answer, nothing copied";
  }
}

// The cases pin down the layout. The value goes at the right edge and the label is padded on the
// right. When both do not fit with one blank between them, the label is cut to width - value - 1
// (10 - 4 - 1 = 5 gives "Код п"). A value of the width or longer stands alone, cut to the width. A
// width of zero gives an empty line. A negative width keeps only the value, uncut.
TEST(FormatSlipLine, LaysOutLabelAndValueAtTheWidth) {
  struct Case {
    const char* name;
    std::u16string label, value;
    int width;
    std::u16string line;  // without CR LF
  } cases[] = {
      {"blanks between", u"Чек:", u"17", 10, u"Чек:    17"},
      {"exact fill loses the label's last character", u"Чек:", u"123456", 10, u"Чек 123456"},
      {"value longer than the width alone", u"Чек:", u"123456789012", 10, u"1234567890"},
      {"value exactly the width", u"Чек:", u"1234567890", 10, u"1234567890"},
      {"long label is cut", u"Код подтверждения:", u"A1B2", 10, u"Код п A1B2"},
      {"label alone fills with blanks", u"HEADER", u"", 10, u"HEADER    "},
      {"width zero gives empty lines", u"Чек:", u"17", 0, u""},
      {"negative width keeps the value whole", u"Чек:", u"17", -5, u"17"},
      {"negative width, header line empty", u"HEADER", u"", -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every line, even an empty one, ends with CR LF.
    const std::u16string line = mpos::FormatSlipLine(c.label, c.value, c.width);
    EXPECT_EQ(Utf8(line), Utf8(c.line + u"\r\n"));
    if (c.width > 0) {
      // For positive widths the line is always exactly the width plus the two units of CR LF.
      EXPECT_EQ(line.size(), static_cast<size_t>(c.width) + 2);
    }
  }
}

// Index 11 holds the PIN flag ("0" yields the PIN line), and indexes 12 to 16 hold the five header
// lines. Any extra fields go after them. The RRN at index 4 and the empty field at index 10 appear
// on no slip line.
std::vector<std::u16string> Answer(std::vector<std::u16string> extra = {}) {
  std::vector<std::u16string> fields = {
      u"13.12.2026 10:15", u"T42", u"000017", u"A1B2", u"RRN1", u"**** 4242", u"VISA",
      u"Оплата", u"150.00", u"0.00", u"", u"0", u"H1", u"H2", u"H3", u"H4", u"H5"};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}

// The slip of these fields at this width.
std::u16string Slip(const std::vector<std::u16string>& fields, int width) {
  return mpos::FormatSlip(mpos::AnswerFields(fields.begin(), fields.end()), width);
}

// Cuts the text at each CR LF. If the text does not end in CR LF, start stops short of its size
// and the check fails.
std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Drops only trailing blanks, so the padding out to the width can be ignored.
std::u16string Trimmed(std::u16string line) {
  while (!line.empty() && line.back() == u' ') line.pop_back();
  return line;
}

TEST(FormatSlip, LinesInOrder) {
  // Sixteen lines are five headers, four label lines, the card line, the one extra field, four
  // more label lines, the status line and the PIN line.
  const std::vector<std::u16string> lines = Lines(Slip(Answer({u"Продавец:Иванова"}), 48));
  ASSERT_EQ(lines.size(), 16u);
  for (const auto& line : lines) EXPECT_EQ(line.size(), 48u);
  EXPECT_EQ(Trimmed(lines[0]), u"H1");
  EXPECT_EQ(Trimmed(lines[4]), u"H5");
  // Padding is the width less label and value, here 48 - 22 - 16 = 10 blanks.
  EXPECT_EQ(lines[5], u"Дата и время операции:" + std::u16string(48 - 22 - 16, u' ') + u"13.12.2026 10:15");
  EXPECT_EQ(lines[6], u"Терминал:" + std::u16string(48 - 9 - 3, u' ') + u"T42");
  EXPECT_EQ(lines[7], u"Чек:" + std::u16string(48 - 4 - 6, u' ') + u"000017");
  EXPECT_EQ(lines[8], u"Код подтверждения:" + std::u16string(48 - 18 - 4, u' ') + u"A1B2");
  // The card line joins type and mask with one blank, giving 14 units.
  EXPECT_EQ(lines[9], u"Карта:" + std::u16string(48 - 6 - 14, u' ') + u"VISA **** 4242");
  EXPECT_EQ(lines[10], u"Продавец:" + std::u16string(48 - 9 - 7, u' ') + u"Иванова");
  EXPECT_EQ(lines[11], u"Операция:" + std::u16string(48 - 9 - 6, u' ') + u"Оплата");
  EXPECT_EQ(lines[12], u"Итого:" + std::u16string(48 - 6 - 6, u' ') + u"150.00");
  EXPECT_EQ(lines[13], u"Комиссия:" + std::u16string(48 - 9 - 4, u' ') + u"0.00");
  EXPECT_EQ(lines[14], u"Статус:" + std::u16string(48 - 7 - 7, u' ') + u"Успешно");
  EXPECT_EQ(Trimmed(lines[15]), u"Подтверждено вводом PIN кода.");
}

// An extra field becomes a line only when it holds exactly one colon. The label keeps the colon
// and the value is what follows it. For "A:1" at width 40 that leaves 40 - 2 - 1 = 37 blanks.
TEST(FormatSlip, ExtraFieldsAndSignatureLine) {
  struct Case {
    const char* name;
    std::vector<std::u16string> extra;
    std::u16string pin;
    std::vector<std::u16string> extraLines;  // trimmed
    std::u16string lastLine;
  } cases[] = {
      {"one colon gives a line", {u"A:1"}, u"0", {u"A:" + std::u16string(37, u' ') + u"1"}, u"Подтверждено вводом PIN кода."},
      {"no colon, two colons: no line", {u"plain", u"a:b:c"}, u"0", {}, u"Подтверждено вводом PIN кода."},
      {"colon last gives an empty value", {u"Note:"}, u"1", {u"Note:"}, u"Подпись:"},
      {"empty PIN field asks for a signature", {}, u"", {}, u"Подпись:"},
      {"zero with blanks is not a PIN", {}, u" 0 ", {}, u"Подпись:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> fields = Answer(c.extra);
    // Of the values tried, only the exact text "0" gives the PIN line. "1", empty and " 0 " all
    // end with the signature line.
    fields[mpos::kFieldPinConfirmed] = c.pin;
    const std::vector<std::u16string> lines = Lines(Slip(fields, 40));
    // Fifteen is the five headers plus the ten fixed lines. Extra lines come after the card line,
    // at index 10.
    ASSERT_EQ(lines.size(), 15u + c.extraLines.size());
    for (size_t i = 0; i < c.extraLines.size(); ++i) EXPECT_EQ(Trimmed(lines[10 + i]), c.extraLines[i]);
    EXPECT_EQ(Trimmed(lines.back()), c.lastLine);
  }
}

TEST(FormatSlip, ShortAnswerHasNoHeaderLines) {
  std::vector<std::u16string> fields = Answer();
  // Eleven fields hold no PIN flag and no headers. The slip then starts at the date line and ends
  // with the signature line.
  fields.resize(mpos::kMinAnswerFields);  // no PIN field, no headers
  const std::vector<std::u16string> lines = Lines(Slip(fields, 40));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].substr(0, 5), u"Дата ");
  EXPECT_EQ(Trimmed(lines.back()), u"Подпись:");
}

// Each copy except the last is followed by a blank line and the bracketed cut word. The blank line
// comes from the copy's own CR LF plus the leading CR LF of the join. A count of zero or below
// gives empty text.
TEST(CopiesText, JoinsCopiesWithCutLines) {
  struct Case {
    const char* name;
    int count;
    std::u16string text;
  } cases[] = {
      {"none", 0, u""},
      {"negative", -3, u""},
      {"one copy has no cut line", 1, u"COPY\r\n"},
      {"two copies", 2, u"COPY\r\n\r\n[cut]\r\nCOPY\r\n"},
      {"three copies, two cut lines", 3, u"COPY\r\n\r\n[cut]\r\nCOPY\r\n\r\n[cut]\r\nCOPY\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8(mpos::CopiesText(u"COPY\r\n", c.count, u"cut")), Utf8(c.text));
  }
  // The cut word is placed in brackets as given, non-ASCII included.
  EXPECT_EQ(Utf8(mpos::CopiesText(u"C\r\n", 2, u"отрезка")), "C\r\n\r\n[отрезка]\r\nC\r\n");
}

// A count of zero is raised to one, so the report is never lost. Copies are joined by CR LF, the
// bracketed word and CR LF.
TEST(SettlementCopies, AlwaysOneCopy) {
  struct Case {
    const char* name;
    int count;
    std::u16string text;
  } cases[] = {
      {"zero still gives the report", 0, u"R"},
      {"one", 1, u"R"},
      {"two", 2, u"R\r\n[cut]\r\nR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8(mpos::SettlementCopies(u"R", c.count, u"cut")), Utf8(c.text));
  }
}

}  // namespace
