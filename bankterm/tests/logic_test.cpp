// Plain-logic tests of the bank-terminal driver: slip clean-up, the cut
// setting, the card blocks and answer, masking and the number texts. They
// build and run on Linux and under Wine alike.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "gate_blocks.h"
#include "slip_text.h"
#include "text_encoding.h"

namespace bankterm {
namespace {

// Shows bytes readably when a row fails: printable ASCII as is, the rest hex.
std::string Readable(const std::string& bytes) {
  // Builds the printable form one byte at a time, so a failing row shows every control and high
  // byte instead of raw output.
  std::string out;
  // "\\x%02x" writes four characters plus the terminating zero, which fits in eight.
  char hex[8];
  // Bytes are read as unsigned so that 0x80 to 0xff fall outside 32..126 and print as hex. For
  // example, 0xc0 gives the four characters \xc0.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// One named row: the input bytes and the bytes the function under test must leave or return.
struct BytesCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Each two characters are one hex byte, so "1B69" gives 0x1b 0x69. A zero byte and a piece with no
// leading hex digit both give nothing. A trailing single character such as "6" is its own piece,
// giving 0x06.
TEST(CutSequence, ParsesTwoCharacterHexPieces) {
  const BytesCase cases[] = {
      {"escape i", "1B69", "\x1b\x69"},
      {"default", "22", "\x22"},
      {"zero and non-hex pieces give nothing", "00zz", ""},
      {"odd length: last piece is one character", "1B6", "\x1b\x06"},
      {"empty switches the cut off", "", ""},
      {"lower case digits", "1b0a", "\x1b\x0a"},
      {"a piece stops at its first non-digit", "1G", "\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Readable(ParseCutSequence(c.input)), Readable(c.expected));
  }
}

// The cases pin the rules: a cut at the very start or end is dropped. A cut between copies becomes
// the marker "[cut]" and a line feed. A run of n back-to-back cuts gives n−1 markers.
TEST(ApplyCutSequence, ReplacesCutsBetweenCopiesOnly) {
  // 0x22 is the same byte the "default" row of ParseCutSequence yields.
  const std::string q = "\x22";
  const BytesCase cases[] = {
      {"leading and closing cuts go, the middle one is marked", q + "A" + q + "B" + q,
       "A[cut]\nB"},
      {"two cuts back to back give one marker", "A" + q + q + "B", "A[cut]\nB"},
      {"three back to back give two markers", "A" + q + q + q + "B", "A[cut]\n[cut]\nB"},
      {"no cut in the slip", "ABC", "ABC"},
      {"a slip that is only a cut", q, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string slip = c.input;
    ApplyCutSequence(slip, q);
    EXPECT_EQ(Readable(slip), Readable(c.expected));
  }
}

TEST(ApplyCutSequence, MultiByteCutAfterAFirstCopyOfSixBytes) {
  // The first copy ends at byte 6: there is no marker before it to follow.
  std::string slip = "COPY1\n\x1b\x69" "COPY2\n\x1b\x69";
  // The closing cut at the end of the slip disappears. Only the one between the two copies becomes
  // a marker.
  ApplyCutSequence(slip, "\x1b\x69");
  EXPECT_EQ(slip, "COPY1\n[cut]\nCOPY2\n");
}

TEST(ApplyCutSequence, EmptyCutChangesNothing) {
  std::string slip = "A\x22" "B";
  // An empty cut would match everywhere, so the slip must stay byte for byte as it was.
  ApplyCutSequence(slip, "");
  EXPECT_EQ(slip, "A\x22" "B");
}

TEST(ApplyCutSequence, CutInsideTheMarkerStopsAfterTheLastPass) {
  // A line feed is also the marker's last byte: every pass finds the one the
  // previous marker brought, five bytes on, and marks it again. After the
  // last pass one line feed is left unprocessed.
  std::string slip = "A\nB";
  ApplyCutSequence(slip, "\n");
  std::string expected = "A";
  // One marker per pass: with a line feed as the cut, the passes never run out of matches, so the
  // count is bounded only by kCutPasses.
  for (int pass = 0; pass < kCutPasses; ++pass) expected += "[cut]";
  expected += "\nB";
  // Pins the pass count, so changing kCutPasses also means revisiting this expectation.
  EXPECT_EQ(kCutPasses, 101);
  EXPECT_EQ(slip, expected);
}

// "~B" and "~i" go because a Latin letter follows the tilde. "~1" stays because a digit does. In
// "~~A" the first tilde is kept, and the second goes with its letter.
TEST(RemoveTildeCodes, RemovesTildeAndOneLatinLetter) {
  const BytesCase cases[] = {
      {"attributes go, word and digit code stay", "~B~iword~1", "word~1"},
      {"two tildes before a letter leave one", "~~A", "~"},
      {"tilde before a blank or Cyrillic stays", "~ x~\xc0", "~ x~\xc0"},
      {"tilde at the end stays", "abc~", "abc~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string slip = c.input;
    RemoveTildeCodes(slip);
    EXPECT_EQ(Readable(slip), Readable(c.expected));
  }
}

TEST(RemoveControlBytes, KeepsTabLineEndsDeleteAndHighBytes) {
  std::string all;
  // Every byte value from 1 to 255 is fed in once, so the expected text shows exactly which values
  // survive.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  RemoveControlBytes(all);
  // Kept: tab, line feed and carriage return, then every byte from 32 up. That includes 127 and
  // all high bytes, such as Cyrillic letters in a single-byte code page.
  std::string expected = "\t\n\r";
  for (int b = 32; b < 256; ++b) expected += static_cast<char>(b);
  EXPECT_EQ(Readable(all), Readable(expected));

  // A short mix: the escape byte goes, and tab, line ends and 0xc8 stay in order.
  std::string slip = "\x1b\t\n\r\xc8";
  RemoveControlBytes(slip);
  EXPECT_EQ(Readable(slip), Readable("\t\n\r\xc8"));
}

TEST(CleanSlip, CutThenTildesThenControls) {
  // The cut byte 0x1b would also be a control byte: the cut runs first, so
  // it still marks the copies.
  std::string slip = "\x0e~BBANK~b\x0f\nPAID\n\x1b\x0e~BBANK~b\x0f\nCOPY\n\x1b";
  // The shift bytes 0x0e/0x0f go as controls, and ~B/~b go as tilde codes. The first cut becomes a
  // marker and the closing one is dropped.
  CleanSlip(slip, "\x1b");
  EXPECT_EQ(slip, "BANK\nPAID\n[cut]\nBANK\nCOPY\n");
}

TEST(NumberTexts, PlainDigits) {
  // The full unsigned 32-bit range must print without sign or truncation.
  EXPECT_EQ(UnsignedToText(0xFFFFFFFFu), "4294967295");
  EXPECT_EQ(UnsignedToText(0), "0");
  EXPECT_EQ(UnsignedToWideText(5), u"5");
  EXPECT_EQ(IntToWideText(-1), u"-1");
  EXPECT_EQ(IntToWideText(7003), u"7003");
}

// Amounts keep up to their two decimals and integers print without a point. 1e20 falls back to
// exponent form. NaN and the infinities give lower-case words.
TEST(NumberTexts, AmountsAsTheHostGaveThem) {
  const struct {
    double amount;
    std::u16string text;
  } cases[] = {
      {42949672.96, u"42949672.96"},
      {-0.01, u"-0.01"},
      {150, u"150"},
      {1e20, u"1e+20"},
      {std::numeric_limits<double>::quiet_NaN(), u"nan"},
      {std::numeric_limits<double>::infinity(), u"inf"},
      {-std::numeric_limits<double>::infinity(), u"-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(AmountToWideText(c.amount), c.text);
  }
}

TEST(CodePage, NamesAreExactAndCaseSensitive) {
  EXPECT_EQ(CodePageOf("UTF-8"), 65001u);
  EXPECT_EQ(CodePageOf("Windows-1251"), 1251u);
  EXPECT_EQ(CodePageOf("CP866"), 866u);
  EXPECT_EQ(CodePageOf("KOI8-R"), 20866u);
  EXPECT_EQ(CodePageOf("utf-8"), 65001u);
  // Any spelling other than the exact names falls back to 65001, as "cp866" giving 65001 rather
  // than 866 shows.
  EXPECT_EQ(CodePageOf("cp866"), 65001u);
  EXPECT_EQ(CodePageOf("windows-1251"), 65001u);
}

// Half a kopeck rounds up: 0.005 gives 1 and 0.004 gives 0. 42949672.95 gives 4294967295, the
// largest value that fits. Negative, non-finite and too-large amounts give no value at all.
TEST(Kopecks, RoundsHalfUpInBinaryFloatingPoint) {
  struct Case {
    double amount;
    std::optional<uint32_t> kopecks;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {12.34, 1234},
      {0.005, 1},
      {0, 0},
      {1.005, 100},  // 100.49999999999999 before the half is added
      {150, 15000},
      {42949672.95, 4294967295u},
      {0.004, 0},
      // Kopecks block A's unsigned 32-bit field cannot hold.
      {42949672.96, std::nullopt},
      {-0.01, std::nullopt},
      {-0.004, std::nullopt},  // below 0, though it rounds to 0 kopecks
      {-0.005, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {1e300, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(KopecksOf(c.amount), c.kopecks);
  }
}

// What BuildCardBlocks produced: both zero-initialised blocks and its refusal report.
struct BuiltBlocks {
  BlockA a{};
  BlockB b{};
  FieldTooLong tooLong;
};

// Blocks start zeroed, so any byte a test finds set was written by BuildCardBlocks.
BuiltBlocks Build(uint32_t code, const CardRequestFields& f) {
  BuiltBlocks out;
  out.tooLong = BuildCardBlocks(code, f, &out.a, &out.b);
  return out;
}

// Block A holds the kopecks as a 32-bit value at 0 and a text from 4. Block B holds a 32-bit value
// at 0, the RRN at 8 (13 bytes), the card number at 29 (20), the authorisation code at 408 (7) and
// the department at 420. A department of −1 is stored as 0xFFFFFFFF.
TEST(CardBlocks, LayoutOfBothBlocks) {
  CardRequestFields f;
  f.kopecks = 1234;
  f.cardNumber = "4111111111111111";
  f.rrn = "123456789012";
  f.authCode = "AB12CD";
  f.department = -1;
  const BuiltBlocks built = Build(kCodeRefund, f);
  ASSERT_EQ(built.tooLong.field, nullptr);
  EXPECT_EQ(GetUint32(&built.a[0]), 1234u);
  EXPECT_EQ(FieldText(&built.a[4], 41), "QSELECT");
  EXPECT_EQ(GetUint32(&built.b[0]), 1476u);
  EXPECT_EQ(FieldText(&built.b[8], 13), "123456789012");
  EXPECT_EQ(built.b[20], 0);  // terminator of a full RRN
  EXPECT_EQ(FieldText(&built.b[29], 20), "4111111111111111");
  EXPECT_EQ(FieldText(&built.b[408], 7), "AB12CD");
  EXPECT_EQ(GetUint32(&built.b[420]), 0xFFFFFFFFu);
  // Nothing else is set in block B.
  size_t nonzero = 0;
  for (unsigned char c : built.b) nonzero += c != 0;
  // 1476 is 0x05C4, so two non-zero bytes. Add 12 RRN, 16 card and 6 code characters and the four
  // 0xFF bytes of the department: 40 in all.
  EXPECT_EQ(nonzero, 2u + 12u + 16u + 6u + 4u);
}

TEST(CardBlocks, SelectTextOnlyForOperationsOnAnEarlierTransaction) {
  const struct {
    uint32_t code;
    bool select;
  } cases[] = {{4000, false}, {4002, true}, {4003, true}, {4009, false}, {4010, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const BuiltBlocks built = Build(c.code, CardRequestFields{});
    // Block A is 46 bytes: its text runs from 4 to the end, 42 bytes. "QSELECT" takes 7 of them
    // and the other 35 stay zero.
    std::string text(built.a.begin() + 4, built.a.end());
    EXPECT_EQ(text, c.select ? std::string("QSELECT") + std::string(46 - 4 - 7, '\0')
                             : std::string(42, '\0'));
  }
}

TEST(CardBlocks, OverlongTextIsRefusedAndNothingIsWritten) {
  const struct {
    const char* name;
    CardRequestFields fields;
    const char* field;
    size_t limit;
  } cases[] = {
      {"card of 20 bytes", {0, std::string(20, '4'), "", ""}, "номер карты", 19},
      {"rrn of 13 bytes", {0, "", std::string(13, '1'), ""}, "RRN", 12},
      {"auth of 7 bytes", {0, "", "", "1234567"}, "код авторизации", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltBlocks built = Build(kCodePayment, c.fields);
    ASSERT_NE(built.tooLong.field, nullptr);
    EXPECT_STREQ(built.tooLong.field, c.field);
    EXPECT_EQ(built.tooLong.limit, c.limit);
    // A refusal leaves block B untouched, still all zero.
    for (unsigned char x : built.b) ASSERT_EQ(x, 0);
  }
  // Exactly at the limit fits.
  const BuiltBlocks fits = Build(kCodePayment, {0, std::string(19, '4'), std::string(12, '1'), "123456"});
  EXPECT_EQ(fits.tooLong.field, nullptr);
  EXPECT_EQ(FieldText(&fits.b[29], 20), std::string(19, '4'));
}

TEST(CardAnswer, ReadsFieldsWithinTheirBounds) {
  CardAnswerBlock answer{};
  // The 7-byte code field is full with no terminator, so the parser must stop at the field's
  // bound, not at a zero.
  std::memcpy(&answer[93], "ABCDEFG", 7);  // fills the field: no terminator
  std::memcpy(&answer[100], "612345678901", 12);
  PutUint32(&answer[113], 0xFFFFFFFFu);
  // The card field runs from 117 to the end of the block, so the answer block is 159 bytes long.
  std::memset(&answer[117], '9', 42);  // the whole card field, to the block's end
  const CardAnswerFields f = ParseCardAnswer(answer);
  EXPECT_EQ(f.authCode, "ABCDEFG");
  EXPECT_EQ(f.rrn, "612345678901");
  EXPECT_EQ(f.receiptNumber, 0xFFFFFFFFu);
  EXPECT_EQ(f.cardNumber, std::string(42, '9'));
}

// What an emergency reversal sends of an answered text: as much as block B's
// field holds, its terminating zero counted.
TEST(CardBlocks, CutToFieldKeepsWhatTheFieldHolds) {
  const struct {
    const char* name;
    std::string text;
    size_t size;
    std::string expected;
  } rows[] = {
      {"RRN filling the answer's 13 bytes", "6123456789012", kBlockBRrnSize, "612345678901"},
      {"RRN of 12 bytes fits", "612345678901", kBlockBRrnSize, "612345678901"},
      {"code filling the answer's 7 bytes", "ABCDEFG", kBlockBAuthSize, "ABCDEF"},
      {"short code", "4F2A", kBlockBAuthSize, "4F2A"},
      {"empty", "", kBlockBRrnSize, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A 13-character RRN is cut to 12 and a 7-character code to 6, so a terminating zero still
    // fits.
    const std::string cut = CutToField(r.text, r.size);
    EXPECT_EQ(cut, r.expected);
    EXPECT_LT(cut.size(), r.size);
  }
}

TEST(MaskCardNumber, TenCharactersOrMoreAreMasked) {
  // First six characters, "***", last four. A 10-character number such as "1234567890" therefore
  // shows all its digits with the asterisks inserted.
  EXPECT_EQ(MaskCardNumber("4111111111111111"), "411111***1111");
  EXPECT_EQ(MaskCardNumber("1234567890"), "123456***7890");
  // Below ten characters the number comes back unchanged.
  EXPECT_EQ(MaskCardNumber("123456789"), "123456789");
  EXPECT_EQ(MaskCardNumber(""), "");
}

TEST(InitialiseAnswer, ProtocolIsBits16To23) {
  // 0x00170101 gives 0x17, that is 23; in the next row 0xFF160000 gives 0x16, since the top byte
  // 0xFF is not part of the field.
  EXPECT_EQ(ProtocolVersionOf(0x00170101u), 23);
  EXPECT_EQ(ProtocolVersionOf(0xFF160000u), 22);
}

}  // namespace
}  // namespace bankterm
