// The text-journal blocks the several-writer tests write: block <index> of
// writer <writer>, cycling through every kind of block the emulator writes
// (approved operations, completions, a transaction not found, a decline, a
// failure after the commit, an emergency reversal, a settlement, a long
// error text that wraps). Each block's amount tells its writer and index
// apart, so that the test can match every block of the file to its writer.
// Also how such a file is cut into its blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text_journal.h"

namespace emulator::testing {

// The one day and the separators every block is written with, so that the
// test knows the file and every byte of every block.
inline DateTimeParts BlocksDay() { return DateTimeParts{2024, 5, 17, 14, 30, 5}; }
inline LocaleFormat BlocksFormat() {
  LocaleFormat format;
  format.dateSeparator = u'.';
  format.decimalSeparator = u',';
  return format;
}

inline TextJournalEntry BlockOfWriter(int writer, int index) {
  struct Kind {
    const char16_t* name;
    std::int32_t code;
    const char16_t* errorText;
    bool numbered;  // carries the receipt number, RRN and authorisation code
  };
  static const Kind kKinds[] = {
      {u"ОПЛАТА", 0, u"", true},
      {u"ПОДТВЕРЖДЕНИЕ", 0, u"", false},
      {u"ПОДТВЕРЖДЕНИЕ", 4007, u"Транзакция не найдена", false},
      {u"ВОЗВРАТ ОПЛАТЫ", 0, u"", true},
      {u"ОТМЕНА", 4007, u"Транзакция не найдена", false},
      {u"ОПЛАТА", 1001, u"Неизвестная ошибка", true},
      {u"ПРЕАВТОРИЗАЦИЯ", 0, u"", true},
      {u"ОПЛАТА", 4003, u"Операция не была одобрена", false},
      {u"ОТМЕНА", 0, u"", false},
      {u"АВАРИЙНАЯ ОТМЕНА", 0, u"", false},
      {u"СВЕРКА", 0, u"", false},
      {u"ОТМЕНА", 99107,
       u"Ошибка команды, либо команда не поддерживается данным устройством, либо переданны "
       u"некорректные данные",
       false},
  };
  const Kind& kind = kKinds[index % (sizeof kKinds / sizeof kKinds[0])];
  const std::string number = std::to_string(writer * 100000 + index);
  TextJournalEntry entry;
  entry.operationName = kind.name;
  entry.resultCode = kind.code;
  entry.errorText = kind.errorText;
  // Whole roubles: writer 2's block 15 is of 200015 roubles.
  entry.amount = (writer * 100000LL + index) * 10000;
  const std::u16string digits = host::FromUtf8(number);
  entry.rrn = std::u16string(12 - digits.size(), u'0') + digits;
  if (kind.numbered) entry.receiptNumber = entry.authorizationCode = digits;
  return entry;
}

// Where each piece of a text-journal file starts when the file is cut before
// each rule line (43 "-", the first line of every block), and the file's size
// last: a whole file is its blocks, one a piece.
inline std::vector<std::size_t> BlockStarts(const std::string& bytes) {
  const std::string rule = "\r\n" + std::string(kTextJournalWidth, '-') + "\r\n";
  std::vector<std::size_t> starts;
  if (!bytes.empty()) starts.push_back(0);
  for (std::size_t at = bytes.find(rule); at != std::string::npos; at = bytes.find(rule, at + 2))
    starts.push_back(at + 2);
  starts.push_back(bytes.size());
  return starts;
}

}  // namespace emulator::testing
