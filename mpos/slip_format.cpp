// Slip layout and answer parsing (see slip_format.h).
#include "slip_format.h"

namespace mpos {
namespace {

const std::u16string_view kLineEnd = u"\r\n";

// Appends a piece unless the text would grow past the slip's bound.
bool AppendWithin(std::u16string& text, std::u16string_view piece) {
  if (text.size() + piece.size() > kMaxSlipUnits) return false;
  text += piece;
  return true;
}

// Field i of the answer, or an empty text when the answer is shorter.
std::u16string_view Field(const std::vector<std::u16string>& fields, size_t i) {
  return i < fields.size() ? std::u16string_view(fields[i]) : std::u16string_view();
}

}  // namespace

std::vector<std::u16string> SplitAnswer(std::u16string_view answer) {
  std::vector<std::u16string> fields;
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

std::u16string FormatSlipLine(std::u16string_view label, std::u16string_view value, int width) {
  std::u16string line;
  const long long w = width < kMaxSlipWidth ? width : kMaxSlipWidth;
  const long long labelLength = static_cast<long long>(label.size());
  const long long valueLength = static_cast<long long>(value.size());
  if (valueLength >= w) {
    // The value alone; a negative width keeps it whole.
    line = w < 0 ? std::u16string(value) : std::u16string(value.substr(0, static_cast<size_t>(w)));
  } else if (labelLength + valueLength >= w) {
    line = std::u16string(label.substr(0, static_cast<size_t>(w - valueLength - 1)));
    line += u' ';
    line += value;
  } else {
    line = std::u16string(label);
    line.append(static_cast<size_t>(w - labelLength - valueLength), u' ');
    line += value;
  }
  line += kLineEnd;
  return line;
}

std::u16string FormatSlip(const std::vector<std::u16string>& fields, int width) {
  std::u16string copy;
  bool room = true;  // false once a line no longer fits under the bound
  auto line = [&](std::u16string_view label, std::u16string_view value) {
    if (room) room = AppendWithin(copy, FormatSlipLine(label, value, width));
  };
  // Header lines: only those the answer carries.
  for (size_t i = kFieldFirstHeader; i < kFieldFirstHeader + 5 && i < fields.size(); ++i)
    line(fields[i], u"");
  line(u"Дата и время операции:", Field(fields, kFieldDateTime));
  line(u"Терминал:", Field(fields, kFieldTerminal));
  line(u"Чек:", Field(fields, kFieldReceipt));
  line(u"Код подтверждения:", Field(fields, kFieldAuthorizationCode));
  std::u16string card(Field(fields, kFieldCardLabel));
  card += u' ';
  card += Field(fields, kFieldCardNumber);
  line(u"Карта:", card);
  for (size_t i = kFieldFirstExtra; i < fields.size() && room; ++i) {
    const std::u16string& extra = fields[i];
    const size_t colon = extra.find(u':');
    if (colon == std::u16string::npos || extra.find(u':', colon + 1) != std::u16string::npos)
      continue;  // a line needs exactly one label and one value
    line(std::u16string_view(extra).substr(0, colon + 1), std::u16string_view(extra).substr(colon + 1));
  }
  line(u"Операция:", Field(fields, kFieldOperation));
  line(u"Итого:", Field(fields, kFieldTotal));
  line(u"Комиссия:", Field(fields, kFieldCommission));
  line(u"Статус:", u"Успешно");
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
  std::u16string text(report);
  const std::u16string cut = CutLine(cutWord);
  for (int i = 1; i < count && text.size() + cut.size() + report.size() <= kMaxSlipUnits; ++i) {
    text += cut;
    text += report;
  }
  return text;
}

}  // namespace mpos
