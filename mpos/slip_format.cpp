// Slip layout and answer parsing (see slip_format.h).
#include "slip_format.h"

namespace mpos {
namespace {

const std::u16string_view kLineEnd = u"\r\n";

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
  const long long w = width;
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
  // Header lines: only those the answer carries.
  for (size_t i = kFieldFirstHeader; i < kFieldFirstHeader + 5 && i < fields.size(); ++i)
    copy += FormatSlipLine(fields[i], u"", width);
  copy += FormatSlipLine(u"Дата и время операции:", Field(fields, kFieldDateTime), width);
  copy += FormatSlipLine(u"Терминал:", Field(fields, kFieldTerminal), width);
  copy += FormatSlipLine(u"Чек:", Field(fields, kFieldReceipt), width);
  copy += FormatSlipLine(u"Код подтверждения:", Field(fields, kFieldAuthorizationCode), width);
  std::u16string card(Field(fields, kFieldCardLabel));
  card += u' ';
  card += Field(fields, kFieldCardNumber);
  copy += FormatSlipLine(u"Карта:", card, width);
  for (size_t i = kFieldFirstExtra; i < fields.size(); ++i) {
    const std::u16string& extra = fields[i];
    const size_t colon = extra.find(u':');
    if (colon == std::u16string::npos || extra.find(u':', colon + 1) != std::u16string::npos)
      continue;  // a line needs exactly one label and one value
    copy += FormatSlipLine(extra.substr(0, colon + 1), extra.substr(colon + 1), width);
  }
  copy += FormatSlipLine(u"Операция:", Field(fields, kFieldOperation), width);
  copy += FormatSlipLine(u"Итого:", Field(fields, kFieldTotal), width);
  copy += FormatSlipLine(u"Комиссия:", Field(fields, kFieldCommission), width);
  copy += FormatSlipLine(u"Статус:", u"Успешно", width);
  if (Field(fields, kFieldPinConfirmed) == u"0")
    copy += FormatSlipLine(u"Подтверждено вводом PIN кода.", u"", width);
  else
    copy += FormatSlipLine(u"Подпись:", u"", width);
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
  for (int i = 0; i < count; ++i) {
    text += copy;
    if (i != count - 1) text += CutLine(cutWord);
  }
  return text;
}

std::u16string SettlementCopies(std::u16string_view report, int count, std::u16string_view cutWord) {
  std::u16string text(report);
  for (int i = 1; i < count; ++i) {
    text += CutLine(cutWord);
    text += report;
  }
  return text;
}

}  // namespace mpos
