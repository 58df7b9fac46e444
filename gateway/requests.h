// What the driver sends to the authorisation module and how it reads the
// answer: the three request forms, the amount check, the receipt-number and
// RRN rules of the card operations, the 33-field result record and the
// slip of several receipt copies. Plain values in, plain values out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

// Operation codes (the second number of a request).
enum OperationCode : int32_t {
  kCodePay = 1,
  kCodeCancel = 2,
  kCodeReturn = 3,
  kCodeSettlement = 4,
  kCodeAuthorise = 9,
  kCodeConfirm = 10,
  kCodeDeviceTest = 24,
  kCodeEmergencyReversal = 27,
  kCodeCopyCheck = 32,
};

// The protocol under which receipt numbers must be short digit texts.
constexpr int32_t kStrictProtocol = 15;
// Update text that makes the module cancel by RRN.
extern const char kCancelByRrnOption[];

// Code form: "<ecr> <code>". The receipt number and RRN below are already
// in the module's code page.
std::string BuildRequest(int32_t ecr, int32_t code);
// Amount form: code form, " <kopecks>", then " <receipt>" or the filler " 1 ".
std::string BuildRequest(int32_t ecr, int32_t code, std::string_view receipt, int32_t kopecks);
// Amount-and-RRN form: amount form, then " <rrn>" when the RRN is not empty.
std::string BuildRequest(int32_t ecr, int32_t code, std::string_view receipt, int32_t kopecks,
                         std::string_view rrn);

// An amount in currency units as the host passed it: its value, and the
// value as text ("%d" for an integer, the shortest exact form for a float).
struct Amount {
  double value = 0;
  std::u16string asPassed;
};
Amount AmountOf(int64_t value);
Amount AmountOf(double value);

// Amount in currency units to kopecks. False when the amount is not a
// positive whole number of kopecks that fits 32 bits (an amount that rounds
// to 0 kopecks is refused like 0); *shown is then the
// text for the brackets of the 484 message: the kopecks, or the amount as
// the host passed it when no kopeck value fits 32 bits.
bool CheckAmount(const Amount& amount, int32_t* kopecks, std::u16string* shown);

enum class CardOperation { Pay, Return, Cancel, Authorise, Confirm, CancelAuthorisation };

// Cancellations and the completion of a pre-authorisation name the payment
// by its RRN; the other operations do not read it.
bool ReadsRrn(CardOperation operation);

struct CardRequest {
  bool ok = false;
  std::u16string errorText;  // the 484 message when !ok
  std::string request;       // the request text when ok
  bool cancelByRrn = false;  // send kCancelByRrnOption with it
};

struct CardSettings {
  int32_t ecrNumber = 1;
  int32_t protocol = 15;
  int32_t cancelParameter = 0;
};

// Checks the amount, applies the receipt-number and RRN rules (timeStamp
// replaces a receipt number where the rules say) and builds the request. A
// receipt number or RRN to be sent that the module's code page cannot carry
// whole is refused like a malformed one.
CardRequest PlanCardRequest(CardOperation operation, const CardSettings& settings, const Amount& amount,
                            std::u16string_view receipt, std::u16string_view rrn,
                            std::u16string_view timeStamp);

// The module's comma-separated result: 33 fields, all empty unless the
// result has at least 30 fields.
constexpr size_t kAuthResultFields = 33;
constexpr size_t kAuthResultMinFields = 30;
using AuthResult = std::array<std::u16string, kAuthResultFields>;
enum AuthResultField : size_t {
  kFieldCardNumber = 4,
  kFieldReceiptNumber = 11,
  kFieldAuthorizationCode = 16,
  kFieldRrn = 17,
  kFieldHostCode = 23,
};
AuthResult ParseAuthResult(std::string_view resultText);

// The receipt repeated `copies` times with a cut line between copies; one
// copy for a count below 2; empty for an empty receipt.
std::string SlipCopiesText(std::string_view receipt, int32_t copies);

}  // namespace gateway
