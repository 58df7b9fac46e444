// Tables of the acquiring-driver contract.
#include "acquiring_contract.h"

#include <cmath>

#include "fp_environment.h"

namespace host {
namespace {

using K = ValueKind;
using D = Direction;

const ContractParam kDescriptionParams[] = {
    {u"name", K::Text, D::Out},
    {u"description", K::Text, D::Out},
    {u"equipmentType", K::Text, D::Out},
    {u"interfaceRevision", K::Integer, D::Out},
    {u"integrationLibrary", K::Boolean, D::Out},
    {u"mainDriverInstalled", K::Boolean, D::Out},
    {u"getDownloadURL", K::Text, D::Out},
};
const ContractParam kLastErrorParams[] = {{u"errorMessage", K::Text, D::Out}};
const ContractParam kParametersParams[] = {{u"xmlParameters", K::Text, D::Out}};
const ContractParam kSetParameterParams[] = {{u"name", K::Text, D::In}, {u"value", K::Any, D::In}};
const ContractParam kOpenParams[] = {{u"deviceId", K::Text, D::Out}};
const ContractParam kDeviceIdInParams[] = {{u"deviceId", K::Text, D::In}};
const ContractParam kDeviceTestParams[] = {{u"description", K::Text, D::Out},
                                           {u"demoModeDescription", K::Text, D::Out}};
const ContractParam kActionsParams[] = {{u"xmlActionsTable", K::Text, D::Out}};
const ContractParam kDoActionParams[] = {{u"ActionName", K::Text, D::In}};
const ContractParam kCardParams[] = {
    {u"deviceId", K::Text, D::In},          {u"cardNumber", K::Text, D::InOut},
    {u"amount", K::Number, D::In},          {u"receiptNumber", K::Text, D::InOut},
    {u"rrnCode", K::Text, D::InOut},        {u"authorizationCode", K::Text, D::InOut},
    {u"slip", K::Text, D::Out},
};
// Completion and cancellation of a pre-authorisation only read RRN and code.
const ContractParam kCardParamsRrnIn[] = {
    {u"deviceId", K::Text, D::In},  {u"cardNumber", K::Text, D::InOut},
    {u"amount", K::Number, D::In},  {u"receiptNumber", K::Text, D::InOut},
    {u"rrnCode", K::Text, D::In},   {u"authorizationCode", K::Text, D::In},
    {u"slip", K::Text, D::Out},
};
const ContractParam kSettlementParams[] = {{u"deviceId", K::Text, D::In}, {u"slip", K::Text, D::Out}};

}  // namespace

const char16_t kEquipmentType[] = u"ЭквайринговыйТерминал";

const ContractMethod kContractMethods[kContractMethodCount] = {
    {u"GetVersion", u"ПолучитьНомерВерсии", 0, nullptr, K::Text},
    {u"GetDescription", u"ПолучитьОписание", 7, kDescriptionParams, K::Boolean},
    {u"GetLastError", u"ПолучитьОшибку", 1, kLastErrorParams, K::Integer},
    {u"GetParameters", u"ПолучитьПараметры", 1, kParametersParams, K::Boolean},
    {u"SetParameter", u"УстановитьПараметр", 2, kSetParameterParams, K::Boolean},
    {u"Open", u"Подключить", 1, kOpenParams, K::Boolean},
    {u"Close", u"Отключить", 1, kDeviceIdInParams, K::Boolean},
    {u"DeviceTest", u"ТестУстройства", 2, kDeviceTestParams, K::Boolean},
    {u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1, kActionsParams, K::Boolean},
    {u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1, kDoActionParams, K::Boolean},
    {u"PayByPaymentCard", u"ОплатитьПлатежнойКартой", 7, kCardParams, K::Boolean},
    {u"ReturnPaymentByPaymentCard", u"ВернутьПлатежПоПлатежнойКарте", 7, kCardParams, K::Boolean},
    {u"CancelPaymentByPaymentCard", u"ОтменитьПлатежПоПлатежнойКарте", 7, kCardParams, K::Boolean},
    {u"AuthorisationByPaymentCard", u"ПреавторизацияПоПлатежнойКарте", 7, kCardParams, K::Boolean},
    {u"AuthConfirmationByPaymentCard", u"ЗавершитьПреавторизациюПоПлатежнойКарте", 7,
     kCardParamsRrnIn, K::Boolean},
    {u"CancelAuthorisationByPaymentCard", u"ОтменитьПреавторизациюПоПлатежнойКарте", 7,
     kCardParamsRrnIn, K::Boolean},
    {u"EmergencyReversal", u"АварийнаяОтменаОперации", 1, kDeviceIdInParams, K::Boolean},
    {u"Settlement", u"ИтогиДняПоКартам", 2, kSettlementParams, K::Boolean},
    {u"PrintSlipOnTerminal", u"ПечатьКвитанцийНаТерминале", 0, nullptr, K::Boolean},
};

int FindContractMethod(std::u16string_view name) {
  for (int i = 0; i < kContractMethodCount; ++i) {
    if (name == kContractMethods[i].englishName || name == kContractMethods[i].russianName) return i;
  }
  return -1;
}

std::u16string CutMarker(std::u16string_view word) {
  std::u16string line = u"[";
  line += word;
  line += u"]";
  return line;
}

std::optional<long long> AmountToKopecks(double amount, long long minKopecks, long long maxKopecks) {
  // The product is formed in binary floating point as it stands (1.005 gives
  // 100.49999999999999, so 100 kopecks). Only a value that a comparison of
  // doubles shows to lie within the range of long long is converted (a NaN
  // fails it, and so do the infinities); the bounds are then compared exactly
  // as integers, so a bound that a double cannot hold still holds.
  //
  // The arithmetic runs under the known floating-point environment, whatever
  // the caller's: the kopecks never follow the caller's rounding mode, and a
  // NaN or a huge amount never traps. The amount is read, and the answer
  // kept, through volatile places, so that the compiler moves no part of the
  // computation out of the scope.
  volatile double input = amount;
  volatile bool inRange = false;
  volatile long long whole = 0;
  {
    const KnownFpEnvironment known;
    const double kopecks = std::floor(input * 100.0 + 0.5);
    if (kopecks >= -0x1p63 && kopecks < 0x1p63) {
      whole = static_cast<long long>(kopecks);
      inRange = true;
    }
  }
  if (!inRange || whole < minKopecks || whole > maxKopecks) return std::nullopt;
  return whole;
}

}  // namespace host
