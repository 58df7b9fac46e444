// mPosQuvo's money operations: payment, refund and cancellation through the
// kit, the record of the last operation with its replay after a refused
// emergency reversal, the emergency reversal, settlement, and the refused
// pre-authorisation methods. Slip layout is in slip_format.cpp.
#include <QMessageBox>

#include <new>

#include "kit_bridge.h"
#include "mpos_quvo.h"
#include "slip_format.h"
#include "variant_conversion.h"

namespace {

using mpos::TextOfUnits;

std::u16string_view UnitsOf(const QString& text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace

std::u16string mPosQuvo::cutWord() const { return QObject::tr("cut").toStdU16String(); }

bool mPosQuvo::answered(mpos::KitAnswer outcome, mpos::KitBridge& bridge, int failureCode,
                        int wrongAnswerCode) {
  switch (outcome) {
    case mpos::KitAnswer::Answered:
      return true;
    case mpos::KitAnswer::Malformed:
      // More text than the block holds: nothing of it is read.
      return fail(wrongAnswerCode, QObject::tr("Wrong answer from PexoPro library!"));
    case mpos::KitAnswer::NoMemory:  // the bridge's text says so
    case mpos::KitAnswer::Failed:
      break;
  }
  return fail(failureCode, bridge.failureText());
}

bool mPosQuvo::failNoMemoryForSlip(int code) { return fail(code, noMemory_.slip()); }

bool mPosQuvo::writeLastOperation(int failureCode, QString& cardNumber, QString& receiptNumber,
                                  QString& rrnCode, QString& authorizationCode, QString& slip) {
  // All texts are made before any parameter is written: a failure leaves the
  // host its own values.
  QString card, receipt, rrn, code;
  try {
    card = TextOfUnits(lastOperation_.ids.Field(mpos::kFieldCardNumber));
    receipt = TextOfUnits(lastOperation_.ids.Field(mpos::kFieldReceipt));
    rrn = TextOfUnits(lastOperation_.ids.Field(mpos::kFieldTransaction));
    code = TextOfUnits(lastOperation_.ids.Field(mpos::kFieldAuthorizationCode));
  } catch (const std::bad_alloc&) {
    return failNoMemoryForSlip(failureCode);
  }
  cardNumber = card;
  receiptNumber = receipt;
  rrnCode = rrn;
  authorizationCode = code;
  slip = lastOperation_.slip;
  return true;
}

bool mPosQuvo::takeAnswer(mpos::KitAnswer outcome, mpos::KitBridge& bridge, const QString& answer,
                          const QString& kind, int failureCode, QString& cardNumber,
                          QString& receiptNumber, QString& rrnCode, QString& authorizationCode,
                          QString& slip) {
  // The bridge has kept an operation the kit did (with an answer of enough
  // fields) before anything could fail; what kind it is goes with it
  // (a static text: no allocation).
  if (!lastOperation_.ids.empty()) lastOperation_.kind = kind;
  if (!answered(outcome, bridge, failureCode, 530)) return false;
  if (lastOperation_.ids.empty()) return fail(530, QObject::tr("Wrong answer from PexoPro library!"));
  // Nothing is written back before the slip is made: a failure returns the
  // host's own values, and the operation stays kept for an emergency
  // reversal.
  try {
    const mpos::AnswerFields fields = mpos::SplitAnswer(UnitsOf(answer));
    const std::u16string copy = mpos::FormatSlip(fields, slipWidth_);
    // One copy, the usual case, needs neither a cut line nor a second text.
    lastOperation_.slip = slipCount_ == 1
                              ? TextOfUnits(copy)
                              : TextOfUnits(mpos::CopiesText(copy, slipCount_, cutWord()));
  } catch (const std::bad_alloc&) {
    return failNoMemoryForSlip(failureCode);
  }
  return writeLastOperation(failureCode, cardNumber, receiptNumber, rrnCode, authorizationCode, slip);
}

bool mPosQuvo::PayByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                QString& receiptNumber, QString& rrnCode,
                                QString& authorizationCode, QString& slip) {
  clearError();
  if (!deviceReady(deviceId)) return false;
  replayLastOperation_ = false;
  lastOperation_.clear();
  mpos::KitBridge bridge = kit();
  if (!description_.isEmpty()) bridge.SetDescription(description_);
  if (amount == 0) return fail(540, QObject::tr("Zero amount error!"));
  QString answer;
  const mpos::KitAnswer outcome = bridge.StartPayment(amount, &answer, &lastOperation_.ids);
  return takeAnswer(outcome, bridge, answer, QStringLiteral("Payment"), 500, cardNumber,
                    receiptNumber, rrnCode, authorizationCode, slip);
}

bool mPosQuvo::reversePayment(Reversal which, const QString& deviceId, QString& cardNumber,
                              QString& receiptNumber, QString& rrnCode,
                              QString& authorizationCode, QString& slip) {
  const QString kind = which == Reversal::Return ? QStringLiteral("Return") : QStringLiteral("Cancel");
  const int failureCode = which == Reversal::Return ? 510 : 520;
  clearError();
  if (!deviceReady(deviceId)) return false;

  // After a refused emergency reversal the same refund or cancellation is
  // answered from the kept result instead of being sent to the kit again.
  if (replayLastOperation_ && lastOperation_.kind == kind &&
      (rrnCode.isEmpty() || UnitsOf(rrnCode) == lastOperation_.ids.Field(mpos::kFieldTransaction))) {
    if (!writeLastOperation(failureCode, cardNumber, receiptNumber, rrnCode, authorizationCode, slip))
      return false;  // still to be answered from the kept result
    replayLastOperation_ = false;
    return true;
  }
  if (rrnCode.isEmpty()) return fail(321, QObject::tr("No transaction number specified!"));

  replayLastOperation_ = false;
  lastOperation_.clear();
  mpos::KitBridge bridge = kit();
  QString answer;
  const mpos::KitAnswer outcome = which == Reversal::Return
                                      ? bridge.ReversePaymentReturn(rrnCode, &answer, &lastOperation_.ids)
                                      : bridge.ReversePaymentCancel(rrnCode, &answer, &lastOperation_.ids);
  return takeAnswer(outcome, bridge, answer, kind, failureCode, cardNumber, receiptNumber, rrnCode,
                    authorizationCode, slip);
}

bool mPosQuvo::ReturnPaymentByPaymentCard(QString deviceId, QString& cardNumber, double /*amount*/,
                                          QString& receiptNumber, QString& rrnCode,
                                          QString& authorizationCode, QString& slip) {
  return reversePayment(Reversal::Return, deviceId, cardNumber, receiptNumber, rrnCode,
                        authorizationCode, slip);
}

bool mPosQuvo::CancelPaymentByPaymentCard(QString deviceId, QString& cardNumber, double /*amount*/,
                                          QString& receiptNumber, QString& rrnCode,
                                          QString& authorizationCode, QString& slip) {
  return reversePayment(Reversal::Cancel, deviceId, cardNumber, receiptNumber, rrnCode,
                        authorizationCode, slip);
}

bool mPosQuvo::EmergencyReversal(QString deviceId) {
  clearError();
  if (!deviceReady(deviceId)) return false;
  const QString& kind = lastOperation_.kind;
  if (kind == QLatin1String("Return") || kind == QLatin1String("Cancel")) {
    // A refund or cancellation cannot be undone by the kit: the cashier is
    // told to run it again, and that repeat is answered from the kept result.
    replayLastOperation_ = true;
    const QString error = QObject::tr("Can't reverse last operation! Please, try it again.");
    fail(600, error);
    QMessageBox box(QMessageBox::Warning, QObject::tr("EmergencyReversal"),
                    QObject::tr("Can't reverse ") + kind.toLower() +
                        QObject::tr(" operation. Please try it again."));
    box.exec();
    // The box's loop runs the host's timers, and a call the host makes from
    // there sets an error of its own: this call's error is set again once
    // the box has closed, so the host reads it after this call.
    return fail(600, error);
  }
  if (kind == QLatin1String("Payment")) {
    // Only the kit's yes or no counts here; its answer is not read. Should
    // memory be short for the transaction number, the payment stays kept
    // for another try.
    mpos::KitBridge bridge = kit();
    QString answer;
    try {
      const QString rrn = TextOfUnits(lastOperation_.ids.Field(mpos::kFieldTransaction));
      return bridge.ReversePaymentCancel(rrn, &answer, nullptr) != mpos::KitAnswer::Failed ||
             fail(520, bridge.failureText());
    } catch (const std::bad_alloc&) {
      return fail(520, noMemory_.answerOf("ReversePaymentCancel"));
    }
  }
  return fail(610, QObject::tr("No valid operation for reverse!"));
}

bool mPosQuvo::Settlement(QString deviceId, QString& slip) {
  clearError();
  if (!deviceReady(deviceId, WrongDeviceText::Settlement)) return false;
  mpos::KitBridge bridge = kit();
  QString report;
  if (!answered(bridge.Settlement(slipWidth_, &report), bridge, 700, 700)) return false;
  try {
    slip = TextOfUnits(mpos::SettlementCopies(report.toStdU16String(), slipCount_,
                                          cutWord()));
  } catch (const std::bad_alloc&) {
    return failNoMemoryForSlip(700);
  }
  return true;
}

bool mPosQuvo::refusePreauthorisation() {
  clearError();
  return fail(800, QObject::tr("Current action unavailable!"));
}

bool mPosQuvo::AuthorisationByPaymentCard(QString, QString&, double, QString&, QString&, QString&,
                                          QString&) {
  return refusePreauthorisation();
}

bool mPosQuvo::AuthConfirmationByPaymentCard(QString, QString&, double, QString&, QString, QString,
                                             QString&) {
  return refusePreauthorisation();
}

bool mPosQuvo::CancelAuthorisationByPaymentCard(QString, QString&, double, QString&, QString,
                                                QString, QString&) {
  return refusePreauthorisation();
}
