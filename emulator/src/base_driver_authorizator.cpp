// TBaseDriverAuthorizator: acquiring rows, handlers and default operations.
#include "base_driver_authorizator.h"

#include "acquiring_contract.h"

namespace emulator {
namespace {
// Every default operation below returns this code; the handlers turn any nonzero code into a false
// result and keep it in FLastResultCode, where GetLastError finds it.
constexpr int32_t kNotSupported = 1003;

// Reads host parameter i (a zero-based index into params) as text; AmountParam below reads it as a
// Currency instead.
std::u16string TextParam(SAFEARRAY* params, LONG i) {
  return VariantToText(TBaseDriver::GetParam(params, i).get());
}
Currency AmountParam(SAFEARRAY* params, LONG i) {
  return VariantToCurrency(TBaseDriver::GetParam(params, i).get());
}
}  // namespace

// Example: the 16 characters "1234567890123456" give twelve asterisks and "3456"; four or fewer
// characters give an empty text, and that check comes first so size() - 4 never wraps.
std::u16string MaskCardNumber(const std::u16string& text) {
  if (text.size() <= 4) return u"";
  return std::u16string(text.size() - 4, u'*') + text.substr(text.size() - 4);
}

TBaseDriverAuthorizator::TBaseDriverAuthorizator() {
  // Runs after TCustomBaseDriver's constructor, which leaves EquipmentType empty.
  FDriverInfo.EquipmentType = host::kEquipmentType;
}

void TBaseDriverAuthorizator::RegisterSettings() {
  TCustomBaseDriver::RegisterSettings();
  // Registered after the common settings; a string setting whose default is the text "643", not a
  // number.
  RegisterSetting(u"CurrencyCode", u"КодВалюты", TDataType::dtString, OleValue::Text(u"643"), false,
                  u"Код валюты", u"Код валюты в соответствии с Общероссийским классификатором валют");
}

void TBaseDriverAuthorizator::RegisterMethods() {
  TCustomBaseDriver::RegisterMethods();
  using T = TBaseDriverAuthorizator;
  // Seven parameters: the handler reads indices 1 and 2 and writes 1 to 6; index 0 is not touched
  // here.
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
  // One parameter, which the handler ignores; Settelment below takes two and gets its slip in
  // index 1, PrintSlipOnTerminal takes none.
  RegisterMethod(u"EmergencyReversal)", u"АварийнаяОтменаОперации", 1, Bind(&T::DoEmergencyReversal));
  RegisterMethod(u"Settelment", u"ИтогиДняПоКартам", 2, Bind(&T::DoSettelment));
  RegisterMethod(u"PrintSlipOnTerminal", u"ПечатьКвитанцийНаТерминале", 0, Bind(&T::DoPrintSlipOnTerminal));
}

namespace {

// Out-values of a payment, refund or pre-authorisation: 1, 3, 4, 5 and 6.
void WriteBackStored(SAFEARRAY* params, const std::u16string& pan, const std::u16string& recNum,
                     const std::u16string& rrn, const std::u16string& auth, const std::u16string& receipt) {
  // The card number goes back masked; index 2 is left to the payment handler, the only one that
  // may change the amount.
  TBaseDriver::SetParamStr(params, 1, MaskCardNumber(pan));
  TBaseDriver::SetParamStr(params, 3, recNum);
  TBaseDriver::SetParamStr(params, 4, rrn);
  TBaseDriver::SetParamStr(params, 5, auth);
  TBaseDriver::SetParamStr(params, 6, receipt);
}

// In-values of a cancellation or completion: amount, receipt number, RRN and code.
struct LookupArgs {
  Currency amount;
  std::u16string recNum, rrn, auth;
  // Reads indices 2 to 5 in the constructor; index 1 (card) and 6 (slip) are outputs only, written
  // by the caller.
  explicit LookupArgs(SAFEARRAY* params)
      : amount(AmountParam(params, 2)),
        recNum(TextParam(params, 3)),
        rrn(TextParam(params, 4)),
        auth(TextParam(params, 5)) {}
};

}  // namespace

HRESULT TBaseDriverAuthorizator::DoPayByPaymentCard(VARIANT* result, SAFEARRAY* params) {
  // An empty description makes GetLastResultDescription derive the text from FLastResultCode, so
  // each handler clears it before running its operation.
  FLastResultDescription.clear();
  // The other out-values start empty, so a default operation sends back the masked input card and
  // empty texts.
  std::u16string pan = TextParam(params, 1), recNum, rrn, auth, receipt;
  Currency amount = AmountParam(params, 2);
  FLastResultCode = PayByPaymentCard(&amount, &pan, &recNum, &rrn, &auth, &receipt);
  WriteBackStored(params, pan, recNum, rrn, auth, receipt);
  // Payment alone gets the amount by pointer, so an override may change it; CurrencyInTypeOf gets
  // the host's own value at index 2 with that amount, and its result replaces the parameter.
  SetParamVar(params, 2, CurrencyInTypeOf(GetParam(params, 2).get(), amount).get());
  SetResultBool(result, FLastResultCode == 0);
  // The handler returns 0 even when the operation fails; the outcome travels in the result and in
  // FLastResultCode.
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoReturnPaymantByPaymantCard(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string pan = TextParam(params, 1);
  const Currency amount = AmountParam(params, 2);
  // Unlike a payment, a refund takes the receipt number and RRN in from indices 3 and 4;
  // ReturnPaymantByPaymantCard takes them before the card number, so keep each pointer in its
  // place.
  std::u16string recNum = TextParam(params, 3), rrn = TextParam(params, 4), auth, receipt;
  FLastResultCode = ReturnPaymantByPaymantCard(amount, &recNum, &rrn, &pan, &auth, &receipt);
  WriteBackStored(params, pan, recNum, rrn, auth, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoAuthorizePreSales(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string pan = TextParam(params, 1), recNum, rrn, auth, receipt;
  const Currency amount = AmountParam(params, 2);
  // AuthorizePreSales takes the receipt number first and the card number second, an order
  // differing from both payment and refund.
  FLastResultCode = AuthorizePreSales(amount, &recNum, &pan, &rrn, &auth, &receipt);
  WriteBackStored(params, pan, recNum, rrn, auth, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

// Registered under two host names, the payment cancellation and the pre-authorisation
// cancellation, so both run CancelPaymentByPaymentCard.
HRESULT TBaseDriverAuthorizator::DoCancelPaymentByPaymentCard(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  const LookupArgs in(params);
  std::u16string pan, receipt;
  FLastResultCode = CancelPaymentByPaymentCard(in.amount, in.recNum, in.rrn, in.auth, &pan, &receipt);
  // Only indices 1 and 6 are answered; receipt number, RRN and code stay as the host passed them,
  // and an empty card number masks to an empty text.
  SetParamStr(params, 1, MaskCardNumber(pan));
  SetParamStr(params, 6, receipt);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TBaseDriverAuthorizator::DoAuthorizeCompletion(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  const LookupArgs in(params);
  std::u16string pan, receipt;
  FLastResultCode = AuthorizeCompletion(in.amount, in.recNum, in.rrn, in.auth, &pan, &receipt);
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
  // Neither FLastResultCode nor the description is touched, so GetLastError afterwards still
  // reports the previous method's outcome.
  SetResultBool(result, PrintSlipOnTerminal());
  return 0;
}

// The default operations leave their out-values untouched; the handlers' own initial values are
// what the host receives.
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
