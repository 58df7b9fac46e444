// The acquiring-driver contract every driver speaks: the nineteen methods
// with their English and Russian names and parameters, the seven outputs of
// GetDescription, the seven card-operation parameters and the cut marker.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host_types.h"

namespace host {

enum class ValueKind { Text, Integer, Boolean, Number, Any };
enum class Direction { In, Out, InOut };

struct ContractParam {
  const char16_t* name;
  ValueKind kind;
  Direction direction;
};

// Numbered as the bank-terminal and gateway drivers number them (0 to 18).
enum ContractMethodId : int {
  kGetVersion = 0,
  kGetDescription,
  kGetLastError,
  kGetParameters,
  kSetParameter,
  kOpen,
  kClose,
  kDeviceTest,
  kGetAdditionalActions,
  kDoAdditionalAction,
  kPayByPaymentCard,
  kReturnPaymentByPaymentCard,
  kCancelPaymentByPaymentCard,
  kAuthorisationByPaymentCard,
  kAuthConfirmationByPaymentCard,
  kCancelAuthorisationByPaymentCard,
  kEmergencyReversal,
  kSettlement,
  kPrintSlipOnTerminal,
  kContractMethodCount
};

struct ContractMethod {
  const char16_t* englishName;
  const char16_t* russianName;
  int paramCount;
  const ContractParam* params;  // paramCount entries
  ValueKind result;
};

// The nineteen methods in contract order.
extern const ContractMethod kContractMethods[kContractMethodCount];

// Positions of the seven card-operation parameters (methods 10 to 15).
enum CardParam : int {
  kCardDeviceId = 0,
  kCardNumber,
  kCardAmount,
  kCardReceiptNumber,
  kCardRrn,
  kCardAuthorizationCode,
  kCardSlip,
  kCardParamCount
};

// Positions of the seven GetDescription outputs.
enum DescriptionOutput : int {
  kDescName = 0,
  kDescDescription,
  kDescEquipmentType,
  kDescInterfaceRevision,
  kDescIntegrationLibrary,
  kDescMainDriverInstalled,
  kDescDownloadUrl,
  kDescOutputCount
};

// The equipment class every driver declares.
extern const char16_t kEquipmentType[];

// Index of the method with this English or Russian name (exact), -1 if none.
int FindContractMethod(std::u16string_view name);

// The slip line between two copies: "[" + word + "]" (without line end).
std::u16string CutMarker(std::u16string_view word = u"cut");

// Whole kopecks of an amount in currency units, floor(amount * 100 + 0.5), when that is a
// finite number within [minKopecks, maxKopecks]; nothing for NaN, infinities and amounts
// whose kopecks fall outside. The same answer under any floating-point environment of the
// caller's, which it leaves as it was (fp_environment.h).
std::optional<long long> AmountToKopecks(double amount, long long minKopecks, long long maxKopecks);

}  // namespace host
