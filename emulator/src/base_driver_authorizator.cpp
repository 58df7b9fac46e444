// TBaseDriverAuthorizator: acquiring rows, handlers and default operations.
#include "base_driver_authorizator.h"

#include "acquiring_contract.h"

namespace emulator {
namespace {
constexpr int32_t kNotSupported = 1003;

std::u16string TextParam(SAFEARRAY* params, LONG i) {
  return VariantToText(TBaseDriver::GetParam(params, i).get());
}
Currency AmountParam(SAFEARRAY* params, LONG i) {
  return VariantToCurrency(TBaseDriver::GetParam(params, i).get());
}
}  // namespace

std::u16string MaskCardNumber(const std::u16string& text) {
  if (text.size() <= 4) return u"";
  return std::u16string(text.size() - 4, u'*') + text.substr(text.size() - 4);
}

TBaseDriverAuthorizator::TBaseDriverAuthorizator() {
  FDriverInfo.EquipmentType = host::kEquipmentType;
}

void TBaseDriverAuthorizator::RegisterSettings() {
  TCustomBaseDriver::RegisterSettings();
  RegisterSetting(u"CurrencyCode", u"КодВалюты", TDataType::dtString, OleValue::Text(u"643"), false,
                  u"Код валюты", u"Код валюты в соответствии с Общероссийским классификатором валют");
}

void TBaseDriverAuthorizator::RegisterMethods() {
  TCustomBaseDriver::RegisterMethods();
  using T = TBaseDriverAuthorizator;
  RegisterMethod(u"PayByPaymentCard", u"ОплатитьПлатежнойКартой", 7, Bind(&T::DoPayByPaymentCard));
  RegisterMethod(u"ReturnPaymantByPaymantCard", u"ВернутьПлатежПоПлатежнойКарте", 7,
                 Bind(&T::DoReturnPaymantByPaymantCard));
  RegisterMethod(u"CancelPaymentByPaymentCard", u"ОтменитьПлатежПоПлатежнойКарте", 7,
                 Bind(&T::DoCancelPaymentByPaymentCard));
  RegisterMethod(u"AuthorizePreSales", u"ПреавторизацияПоПлатежнойКарте", 7, Bind(&T::DoAuthorizePreSales));
  RegisterMethod(u"AuthorizeCompletion", u"ЗавершитьПреавторизациюПоПлатежнойКарте", 7,
                 Bind(&T::DoAuthorizeCompletion));
  // The trailing ")" of these two names is the names' own spelling.
  RegisterMethod(u"CancelAuthorisationByPaymentCard)", u"ОтменитьПреавторизациюПоПлатежнойКарте", 7,
                 Bind(&T::DoCancelPaymentByPaymentCard));
  RegisterMethod(u"EmergencyReversal)", u"АварийнаяОтменаОперации", 1, Bind(&T::DoEmergencyReversal));
  RegisterMethod(u"Settelment", u"ИтогиДняПоКартам", 2, Bind(&T::DoSettelment));
  RegisterMethod(u"PrintSlipOnTerminal", u"ПечатьКвитанцийНаТерминале", 0, Bind(&T::DoPrintSlipOnTerminal));
}

HRESULT TBaseDriverAuthorizator::DoPayByPaymentCard(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string pan = TextParam(params, 1), recNum, rrn, auth, receipt;
  Currency amount = AmountParam(params, 2);
  FLastResultCode = PayByPaymentCard(&amount, &pan, &recNum, &rrn, &auth, &receipt);
  SetParamStr(params, 1, MaskCardNumber(pan));
  SetParamDbl(params, 2, static_cast<double>(amount) / 10000.0);
  SetParamStr(params, 3, recNum);
  SetParamStr(params, 4, rrn);
  SetParamStr(params, 5, auth);
  SetParamStr(params, 6, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoReturnPaymantByPaymantCard(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string pan = TextParam(params, 1);
  const Currency amount = AmountParam(params, 2);
  std::u16string recNum = TextParam(params, 3), rrn = TextParam(params, 4), auth, receipt;
  FLastResultCode = ReturnPaymantByPaymantCard(amount, &recNum, &rrn, &pan, &auth, &receipt);
  SetParamStr(params, 1, MaskCardNumber(pan));
  SetParamStr(params, 3, recNum);
  SetParamStr(params, 4, rrn);
  SetParamStr(params, 5, auth);
  SetParamStr(params, 6, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoAuthorizePreSales(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string pan = TextParam(params, 1), recNum, rrn, auth, receipt;
  const Currency amount = AmountParam(params, 2);
  FLastResultCode = AuthorizePreSales(amount, &recNum, &pan, &rrn, &auth, &receipt);
  SetParamStr(params, 1, MaskCardNumber(pan));
  SetParamStr(params, 3, recNum);
  SetParamStr(params, 4, rrn);
  SetParamStr(params, 5, auth);
  SetParamStr(params, 6, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoCancelPaymentByPaymentCard(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  const Currency amount = AmountParam(params, 2);
  const std::u16string recNum = TextParam(params, 3), rrn = TextParam(params, 4),
                       auth = TextParam(params, 5);
  std::u16string pan, receipt;
  FLastResultCode = CancelPaymentByPaymentCard(amount, recNum, rrn, auth, &pan, &receipt);
  SetParamStr(params, 1, MaskCardNumber(pan));
  SetParamStr(params, 6, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoAuthorizeCompletion(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  const Currency amount = AmountParam(params, 2);
  const std::u16string recNum = TextParam(params, 3), rrn = TextParam(params, 4),
                       auth = TextParam(params, 5);
  std::u16string pan, receipt;
  FLastResultCode = AuthorizeCompletion(amount, recNum, rrn, auth, &pan, &receipt);
  SetParamStr(params, 1, MaskCardNumber(pan));
  SetParamStr(params, 6, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoEmergencyReversal(VARIANT* result, SAFEARRAY*) {
  FLastResultDescription.clear();
  FLastResultCode = EmergencyReversal();
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoSettelment(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string receipt;
  FLastResultCode = Settelment(&receipt);
  SetParamStr(params, 1, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoPrintSlipOnTerminal(VARIANT* result, SAFEARRAY*) {
  SetResultBool(result, PrintSlipOnTerminal());
  return 0;
}

int32_t TBaseDriverAuthorizator::PayByPaymentCard(Currency*, std::u16string*, std::u16string*,
                                                  std::u16string*, std::u16string*, std::u16string*) {
  return kNotSupported;
}
int32_t TBaseDriverAuthorizator::CancelPaymentByPaymentCard(Currency, const std::u16string&,
                                                            const std::u16string&, const std::u16string&,
                                                            std::u16string*, std::u16string*) {
  return kNotSupported;
}
int32_t TBaseDriverAuthorizator::ReturnPaymantByPaymantCard(Currency, std::u16string*, std::u16string*,
                                                            std::u16string*, std::u16string*,
                                                            std::u16string*) {
  return kNotSupported;
}
int32_t TBaseDriverAuthorizator::AuthorizePreSales(Currency, std::u16string*, std::u16string*,
                                                   std::u16string*, std::u16string*, std::u16string*) {
  return kNotSupported;
}
int32_t TBaseDriverAuthorizator::AuthorizeCompletion(Currency, const std::u16string&,
                                                     const std::u16string&, const std::u16string&,
                                                     std::u16string*, std::u16string*) {
  return kNotSupported;
}
int32_t TBaseDriverAuthorizator::Settelment(std::u16string* receipt) {
  receipt->clear();
  return kNotSupported;
}
int32_t TBaseDriverAuthorizator::EmergencyReversal() { return kNotSupported; }
bool TBaseDriverAuthorizator::PrintSlipOnTerminal() { return false; }

}  // namespace emulator
