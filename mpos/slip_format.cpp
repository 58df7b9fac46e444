// Slip layout and answer parsing (see slip_format.h).
#include "slip_format.h"

#include <algorithm>

namespace mpos {
namespace {

// Every slip line ends with these two units, which LineUnits counts.
const std::u16string_view kLineEnd = u"\r\n";

// Appends one slip line (see FormatSlipLine) to the text in place.
void AppendSlipLine(std::u16string& text, std::u16string_view label, std::u16string_view value, int width) {
  // A width of 2000000000 lays out at 4096. Signed long long keeps w minus the lengths from
  // wrapping around.
  const long long w = width < kMaxSlipWidth ? width : kMaxSlipWidth;
  const long long labelLength = static_cast<long long>(label.size());
  const long long valueLength = static_cast<long long>(value.size());
  // With width 10: a 12-unit value keeps its first 10 units. Label "Terminal:" (9) with "42" (2)
  // reaches 11, so the label is cut to 10-2-1 = 7 units, then one blank and "42". Label "Chek:"
  // with "7" gets 10-5-1 = 4 padding blanks.
  if (valueLength >= w) {
    // The value alone; a negative width keeps it whole.
    text += w < 0 ? value : value.substr(0, static_cast<size_t>(w));
  } else if (labelLength + valueLength >= w) {
    // valueLength < w here, so the cut length is at least 0.
    text += label.substr(0, static_cast<size_t>(w - valueLength - 1));
    text += u' ';
    text += value;
  } else {
    text += label;
    text.append(static_cast<size_t>(w - labelLength - valueLength), u' ');
    text += value;
  }
  text += kLineEnd;
}

// The most units a line takes: the width, or a value that is longer.
size_t LineUnits(std::u16string_view label, std::u16string_view value, int width) {
  // The result is an upper bound, not the exact size. label+value+1 covers the cut-label case, w
  // covers padding, and a width of 0 or less counts as 0.
  const size_t w = width > 0 ? static_cast<size_t>(width < kMaxSlipWidth ? width : kMaxSlipWidth) : 0;
  return std::max(w, label.size() + value.size() + 1) + kLineEnd.size();
}

// Field i of the answer, or an empty text when the answer is shorter.
std::u16string_view Field(const AnswerFields& fields, size_t i) {
  // A missing field reads as empty, so a short answer prints labels with blank values instead of
  // reading past the vector.
  return i < fields.size() ? fields[i] : std::u16string_view();
}

}  // namespace

// "a;;b" gives "a", "" and "b"; a trailing ';' adds a final empty field.
AnswerFields SplitAnswer(std::u16string_view answer) {
  AnswerFields fields;
  fields.reserve(24);
  size_t start = 0;
  for (;;) {
    const size_t separator = answer.find(u';', start);
    if (separator == std::u16string_view::npos) {
      fields.emplace_back(answer.substr(start));
      return fields;
    }
    fields.emplace_back(answer.substr(start, separator - start));
    start = separator + 1;
  }
}

// Finds the 11th ';' and cuts there. "0;1;...;10;11" gives "0;...;10"; an answer with fewer
// separators comes back whole.
std::u16string_view AnswerHead(std::u16string_view answer) {
  size_t end = 0;
  for (size_t field = 0; field < kMinAnswerFields; ++field) {
    // The search restarts one past the separator just found.
    end = answer.find(u';', field == 0 ? 0 : end + 1);
    if (end == std::u16string_view::npos) return answer;
  }
  return answer.substr(0, end);
}

std::u16string FormatSlipLine(std::u16string_view label, std::u16string_view value, int width) {
  std::u16string line;
  AppendSlipLine(line, label, value, width);
  return line;
}

std::u16string FormatSlip(const AnswerFields& fields, int width) {
  std::u16string copy;
  // Reserves room for 24 lines at the width, capped at kMaxSlipUnits.
  copy.reserve(std::min<size_t>(24 * LineUnits(u"", u"", width), kMaxSlipUnits));
  bool room = true;  // false once a line may no longer fit under the bound
  auto line = [&](std::u16string_view label, std::u16string_view value) {
    // Once one line fails to fit, room stays false and no later line is added, even a shorter one.
    // Because LineUnits overestimates, the copy never passes kMaxSlipUnits.
    room = room && copy.size() + LineUnits(label, value, width) <= kMaxSlipUnits;
    if (room) AppendSlipLine(copy, label, value, width);
  };
  // Header lines: only those the answer carries.
  for (size_t i = kFieldFirstHeader; i < kFieldFirstHeader + 5 && i < fields.size(); ++i)
    line(fields[i], u"");
  line(u"Дата и время операции:", Field(fields, kFieldDateTime));
  line(u"Терминал:", Field(fields, kFieldTerminal));
  line(u"Чек:", Field(fields, kFieldReceipt));
  line(u"Код подтверждения:", Field(fields, kFieldAuthorizationCode));
  // The card label and number are joined by a blank, e.g. "VISA **** 4242".
  std::u16string card(Field(fields, kFieldCardLabel));
  card += u' ';
  card += Field(fields, kFieldCardNumber);
  line(u"Карта:", card);
  for (size_t i = kFieldFirstExtra; i < fields.size() && room; ++i) {
    const std::u16string_view extra = fields[i];
    const size_t colon = extra.find(u':');
    if (colon == std::u16string_view::npos || extra.find(u':', colon + 1) != std::u16string_view::npos)
      continue;  // a line needs exactly one label and one value
    // The colon stays with the label: "Label:value" becomes "Label:" on the left and "value" on
    // the right.
    line(extra.substr(0, colon + 1), extra.substr(colon + 1));
  }
  line(u"Операция:", Field(fields, kFieldOperation));
  line(u"Итого:", Field(fields, kFieldTotal));
  line(u"Комиссия:", Field(fields, kFieldCommission));
  line(u"Статус:", u"Успешно");
  // Only exactly "0" prints the PIN line. Any other value, including a missing field, prints the
  // signature line.
  if (Field(fields, kFieldPinConfirmed) == u"0")
    line(u"Подтверждено вводом PIN кода.", u"");
  else
    line(u"Подпись:", u"");
  return copy;
}

std::u16string CutLine(std::u16string_view cutWord) {
  std::u16string line(kLineEnd);
  line += u'[';
  line += cutWord;
  line += u']';
  line += kLineEnd;
  return line;
}

// Only the copies after the first get a cut line before them. The loop stops at the first copy
// that would pass the bound, so the text holds whole copies only.
std::u16string CopiesText(std::u16string_view copy, int count, std::u16string_view cutWord) {
  std::u16string text;
  const std::u16string cut = CutLine(cutWord);
  for (int i = 0; i < count; ++i) {
    const size_t piece = (i == 0 ? 0 : cut.size()) + copy.size();
    if (text.size() + piece > kMaxSlipUnits) break;
    if (i != 0) text += cut;
    text += copy;
  }
  return text;
}

std::u16string SettlementCopies(std::u16string_view report, int count, std::u16string_view cutWord) {
  // The report itself is always kept, even past the bound. Further copies are added only while
  // they fit, and none for count of 1 or less.
  std::u16string text(report);
  const std::u16string cut = CutLine(cutWord);
  for (int i = 1; i < count && text.size() + cut.size() + report.size() <= kMaxSlipUnits; ++i) {
    text += cut;
    text += report;
  }
  return text;
}

}  // namespace mpos
