// The payment slip and the kit's answers as plain text rules: splitting a
// kit answer into fields, laying out slip lines at a width, one slip copy
// from the answer fields, and the text of several copies with cut lines.
// No Qt here: these are table-tested on their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mpos {

// Fields of a payment, refund or cancellation answer of the kit.
enum AnswerField : size_t {
  kFieldDateTime = 0,
  kFieldTerminal = 1,
  kFieldReceipt = 2,
  kFieldAuthorizationCode = 3,
  kFieldTransaction = 4,
  kFieldCardNumber = 5,
  kFieldCardLabel = 6,
  kFieldOperation = 7,
  kFieldTotal = 8,
  kFieldCommission = 9,
  kFieldPinConfirmed = 11,  // "0" when the cardholder entered a PIN
  kFieldFirstHeader = 12,   // five header lines, 12 to 16
  kFieldFirstExtra = 17,    // "label:value" texts from here on
};
// An answer with fewer fields is not an answer.
constexpr size_t kMinAnswerFields = 11;

// Bounds of a slip. The operation has happened when its slip is made, so a
// slip is never refused: copies and lines beyond what a printer run can
// sensibly hold are left out (a slip stops growing at 8 Mi UTF-16 units,
// 16 MB of text), and a width beyond kMaxSlipWidth lays the lines out at
// that width.
constexpr size_t kMaxSlipUnits = size_t{1} << 23;
constexpr int kMaxSlipWidth = 4096;

// An answer's fields: views into the answer's text, which outlives them.
using AnswerFields = std::vector<std::u16string_view>;

// Splits at every ';', keeping empty fields ("" is one empty field).
AnswerFields SplitAnswer(std::u16string_view answer);

// The answer's first kMinAnswerFields fields, which tell whether it is an
// answer and identify the operation (the whole answer when it has no more);
// found without allocating anything.
std::u16string_view AnswerHead(std::u16string_view answer);

// One slip line of the given width, ending in CR LF: label on the left,
// value on the right, blanks between. A value that fills the width drops the
// label; a label that does not fit is cut to leave one blank before the value.
std::u16string FormatSlipLine(std::u16string_view label, std::u16string_view value, int width);

// One slip copy from the answer fields (at least kMinAnswerFields of them);
// lines that would take it past kMaxSlipUnits are left out.
std::u16string FormatSlip(const AnswerFields& fields, int width);

// The cut line between two copies, with its line ends: CR LF [word] CR LF.
std::u16string CutLine(std::u16string_view cutWord);

// count copies of a payment slip joined by cut lines; empty for count <= 0.
// Copies that would take the text past kMaxSlipUnits are left out.
std::u16string CopiesText(std::u16string_view copy, int count, std::u16string_view cutWord);

// The settlement report: always one copy, then count - 1 more after cut
// lines, as far as kMaxSlipUnits allows.
std::u16string SettlementCopies(std::u16string_view report, int count, std::u16string_view cutWord);

}  // namespace mpos
