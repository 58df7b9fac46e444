// TBaseDriverAuthorizator: the acquiring methods of the contract on top of the
// common ones. Each handler unpacks the host's parameters, runs a typed
// operation and writes the out-values back; the operations answer 1003
// ("not supported") here so that a driver overrides only what it offers.
#pragma once

#include <string>

#include "custom_base_driver.h"

namespace emulator {

// Currency: ten-thousandths of the currency unit (1 rouble = 10 000).
using Currency = int64_t;

// n <= 4: empty; otherwise n - 4 asterisks and the last four characters.
std::u16string MaskCardNumber(const std::u16string& text);

class TBaseDriverAuthorizator : public TCustomBaseDriver {
 public:
  TBaseDriverAuthorizator();

  virtual int32_t PayByPaymentCard(Currency* Amount, std::u16string* PAN, std::u16string* RecNum,
                                   std::u16string* RRN, std::u16string* AuthorizationCode,
                                   std::u16string* ReceiptText);
  virtual int32_t CancelPaymentByPaymentCard(Currency Amount, const std::u16string& RecNum,
                                             const std::u16string& RRN,
                                             const std::u16string& AuthorizationCode,
                                             std::u16string* PAN, std::u16string* ReceiptText);
  virtual int32_t ReturnPaymantByPaymantCard(Currency Amount, std::u16string* RecNum,
                                             std::u16string* RRN, std::u16string* PAN,
                                             std::u16string* AuthorizationCode,
                                             std::u16string* ReceiptText);
  virtual int32_t AuthorizePreSales(Currency Amount, std::u16string* RecNum, std::u16string* PAN,
                                    std::u16string* RRN, std::u16string* AuthorizationCode,
                                    std::u16string* ReceiptText);
  virtual int32_t AuthorizeCompletion(Currency Amount, const std::u16string& RecNum,
                                      const std::u16string& RRN,
                                      const std::u16string& AuthorizationCode,
                                      std::u16string* PAN, std::u16string* ReceiptText);
  virtual int32_t Settelment(std::u16string* ReceiptText);
  virtual int32_t EmergencyReversal();
  virtual bool PrintSlipOnTerminal();

  HRESULT DoPayByPaymentCard(VARIANT* result, SAFEARRAY* params);
  HRESULT DoReturnPaymantByPaymantCard(VARIANT* result, SAFEARRAY* params);
  HRESULT DoCancelPaymentByPaymentCard(VARIANT* result, SAFEARRAY* params);
  HRESULT DoAuthorizePreSales(VARIANT* result, SAFEARRAY* params);
  HRESULT DoAuthorizeCompletion(VARIANT* result, SAFEARRAY* params);
  HRESULT DoEmergencyReversal(VARIANT* result, SAFEARRAY* params);
  HRESULT DoSettelment(VARIANT* result, SAFEARRAY* params);
  HRESULT DoPrintSlipOnTerminal(VARIANT* result, SAFEARRAY* params);

 protected:
  void RegisterSettings() override;
  void RegisterMethods() override;
};

}  // namespace emulator
