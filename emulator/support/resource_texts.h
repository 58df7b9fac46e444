// The texts this library keeps as string resources: the 77 equipment error
// texts and the operation names of slips, reports and journals. On Windows
// they are the library's string table, looked up at each call; the native
// build answers from the same list compiled in. Offers LoadResourceText,
// OperationName and the error code to text id map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace emulator {

// Text ids of the operation names. The first seven are also the names of the
// journal's operation types 0 to 6, in that order.
enum OperationNameId : unsigned {
  kOpPayment = 2000,     // "ОПЛАТА"
  kOpRefund,             // "ВОЗВРАТ ОПЛАТЫ"
  kOpPreAuthorization,   // "ПРЕАВТОРИЗАЦИЯ"
  kOpCompletion,         // "ПОДТВЕРЖДЕНИЕ"
  kOpCancellation,       // "ОТМЕНА"
  kOpReport,             // "ОТЧЕТ"
  kOpSettlement,         // "СВЕРКА"
  kOpEmergencyReversal,  // "АВАРИЙНАЯ ОТМЕНА"
  kOpUnknown,            // "НЕИЗВЕСТНАЯ ОПЕРАЦИЯ"
};

// The text of a string resource; empty for an id the table does not hold.
std::u16string LoadResourceText(unsigned id);

// The name of an operation, looked up at each call.
std::u16string OperationName(OperationNameId id);

// One row of the equipment error table: the code and the id of its text.
struct EquipmentErrorRow {
  std::int32_t code;
  unsigned textId;
};

// The whole equipment error table, in code order.
const EquipmentErrorRow* EquipmentErrorRows(std::size_t* count);

}  // namespace emulator
