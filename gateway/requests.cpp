// Request texts, amount and identifier rules, result fields and slips; see
// requests.h.
#include "requests.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "acquiring_contract.h"
#include "gateway_texts.h"
#include "text_utils.h"

namespace gateway {

const char kCancelByRrnOption[] = "holvex.pinpad.op.void = rrn";

std::string BuildRequest(int32_t ecr, int32_t code) {
  return IntToText(ecr) + " " + IntToText(code);
}

std::string BuildRequest(int32_t ecr, int32_t code, std::string_view receipt, int32_t kopecks) {
  std::string text = BuildRequest(ecr, code) + " " + IntToText(kopecks);
  if (!receipt.empty()) {
    text += ' ';
    text += receipt;
  } else {
    text += " 1 ";
  }
  return text;
}

std::string BuildRequest(int32_t ecr, int32_t code, std::string_view receipt, int32_t kopecks,
                         std::string_view rrn) {
  std::string text = BuildRequest(ecr, code, receipt, kopecks);
  if (!rrn.empty()) {
    text += ' ';
    text += rrn;
  }
  return text;
}

namespace {
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }
}  // namespace

Amount AmountOf(int64_t value) {
  return {static_cast<double>(value), Ascii(std::to_string(value))};
}

Amount AmountOf(double value) {
  // The shortest of %.15g and %.17g that reads back as the same value, with
  // a decimal point whatever C locale the host or the gateway has set.
  char text[40];
  std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  double back = 0;
  if (std::from_chars(text, end.ptr, back).ec != std::errc() || back != value)
    end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  return {value, Ascii(std::string(text, end.ptr))};
}

bool CheckAmount(const Amount& amount, int32_t* kopecks, std::u16string* shown) {
  const std::optional<long long> whole = host::AmountToKopecks(amount.value, INT32_MIN, INT32_MAX);
  if (!whole) {
    // No kopeck value to show: the message names what the host passed.
    if (kopecks) *kopecks = 0;
    if (shown) *shown = amount.asPassed;
    return false;
  }
  const int32_t value = static_cast<int32_t>(*whole);
  const double x = amount.value * 100.0;
  if (kopecks) *kopecks = value;
  // A positive amount below half a kopeck rounds to 0 kopecks: refused like 0.
  if (x > 0 && value > 0 && std::fabs(x - value) < 0.01) return true;
  if (shown) *shown = IntToWideText(value);
  return false;
}

bool ReadsRrn(CardOperation operation) {
  return operation == CardOperation::Cancel || operation == CardOperation::CancelAuthorisation ||
         operation == CardOperation::Confirm;
}

namespace {

// A receipt number the module takes under the strict protocol: 1 to 9 digits.
bool IsShortDigitText(std::u16string_view text) { return text.size() < 10 && IsAllDigits(text); }

// Blanks separate the fields of a request, so a value sent in one may hold
// no blank or control character: it would add or shift fields.
bool IsSafeField(std::u16string_view text) {
  for (char16_t c : text)
    if (c <= u' ' || c == 0x7F) return false;
  return true;
}

CardRequest Refuse(std::u16string_view value, const char16_t* displayName) {
  CardRequest r;
  r.errorText = BadValueText(value, displayName);
  return r;
}

}  // namespace

CardRequest PlanCardRequest(CardOperation operation, const CardSettings& settings, const Amount& amount,
                            std::u16string_view receiptIn, std::u16string_view rrn,
                            std::u16string_view timeStamp) {
  int32_t kopecks = 0;
  std::u16string shown;
  if (!CheckAmount(amount, &kopecks, &shown)) return Refuse(shown, kValueAmount);

  std::u16string receipt(receiptIn);
  const bool strict = settings.protocol == kStrictProtocol;
  bool cancelByRrn = false;
  switch (operation) {
    case CardOperation::Pay:
    case CardOperation::Return:
      if (receipt.empty()) receipt = timeStamp;
      if (strict && !IsShortDigitText(receipt)) receipt = timeStamp;
      break;
    case CardOperation::Authorise:
    case CardOperation::Confirm:
      if (receipt.empty()) return Refuse(receiptIn, kValueReceiptNumber);
      if (strict && !IsShortDigitText(receipt)) receipt = timeStamp;
      if (operation == CardOperation::Confirm && rrn.empty()) return Refuse(rrn, kValueRrn);
      break;
    case CardOperation::Cancel:
    case CardOperation::CancelAuthorisation:
      if (settings.cancelParameter == 0) {
        if (!IsShortDigitText(receipt)) receipt = timeStamp;
        if (!(rrn.size() > 10 && IsAllDigits(rrn))) return Refuse(rrn, kValueRrn);
        cancelByRrn = true;
      } else if (settings.cancelParameter == 1) {
        if (!IsShortDigitText(receipt)) return Refuse(receiptIn, kValueReceiptNumber);
      } else {
        return Refuse(receiptIn, kValueReceiptNumber);
      }
      break;
  }
  if (!IsSafeField(receipt)) return Refuse(receiptIn, kValueReceiptNumber);
  if (ReadsRrn(operation) && !IsSafeField(rrn)) return Refuse(rrn, kValueRrn);
  // The rules above read the host's wide texts; what goes out is their form
  // in the module's code page, which must be the whole text.
  const std::optional<std::string> receiptSent = WideToNarrow(receipt);
  if (!receiptSent) return Refuse(receiptIn, kValueReceiptNumber);
  const std::optional<std::string> rrnSent = WideToNarrow(ReadsRrn(operation) ? rrn : u"");
  if (!rrnSent) return Refuse(rrn, kValueRrn);

  CardRequest r;
  r.ok = true;
  r.cancelByRrn = cancelByRrn;
  switch (operation) {
    case CardOperation::Pay:
      r.request = BuildRequest(settings.ecrNumber, kCodePay, *receiptSent, kopecks);
      break;
    case CardOperation::Return:
      r.request = BuildRequest(settings.ecrNumber, kCodeReturn, *receiptSent, kopecks);
      break;
    case CardOperation::Authorise:
      r.request = BuildRequest(settings.ecrNumber, kCodeAuthorise, *receiptSent, kopecks);
      break;
    case CardOperation::Confirm:
      r.request = BuildRequest(settings.ecrNumber, kCodeConfirm, *receiptSent, kopecks, *rrnSent);
      break;
    case CardOperation::Cancel:
    case CardOperation::CancelAuthorisation:
      r.request = BuildRequest(settings.ecrNumber, kCodeCancel, *receiptSent, kopecks, *rrnSent);
      break;
  }
  return r;
}

AuthResult ParseAuthResult(std::string_view resultText) {
  AuthResult record;
  const std::vector<std::string> fields = SplitByChar(resultText, ',');
  if (fields.size() < kAuthResultMinFields) return record;
  for (size_t i = 0; i < kAuthResultFields && i < fields.size(); ++i)
    record[i] = NarrowToWide(fields[i]);
  return record;
}

std::string SlipCopiesText(std::string_view receipt, int32_t copies) {
  if (receipt.empty()) return {};
  // Copies beyond what a printer run can sensibly hold are not made: the
  // slip stops growing at about 16 MB of text.
  constexpr size_t kMaxSlipBytes = size_t{1} << 24;
  static const char kCut[] = "\n[cut]\n";
  std::string slip(receipt);
  for (int32_t i = 1; i < copies; ++i) {
    if (slip.size() + sizeof kCut - 1 + receipt.size() > kMaxSlipBytes) break;
    slip += kCut;
    slip += receipt;
  }
  return slip;
}

}  // namespace gateway
