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

bool mPosQuvo::failNoMemoryForSlip(int code) {
  return fail(code, QObject::tr("Not enough memory for the slip!"));
}

void mPosQuvo::keepOperation(const mpos::AnswerFields& fields, const QString& kind) {
  lastOperation_ = {TextOfUnits(fields[mpos::kFieldTransaction]), kind,
                    TextOfUnits(fields[mpos::kFieldCardNumber]), TextOfUnits(fields[mpos::kFieldReceipt]),
                    TextOfUnits(fields[mpos::kFieldAuthorizationCode]), QString()};
}

void mPosQuvo::keepUnreadOperation(const QString& head, const QString& kind) {
  // The kit has done the operation, but its answer did not fit in memory:
  // when the answer's head was read and is an answer, the operation is kept
  // from it, so that an emergency reversal can still undo it.
  try {
    const mpos::AnswerFields fields = mpos::SplitAnswer(UnitsOf(head));
    if (fields.size() >= mpos::kMinAnswerFields) keepOperation(fields, kind);
  } catch (const std::bad_alloc&) {
  }
}

bool mPosQuvo::takeAnswer(mpos::KitAnswer outcome, mpos::KitBridge& bridge, const QString& answer,
                          const QString& kind, int failureCode, QString& cardNumber,
                          QString& receiptNumber, QString& rrnCode, QString& authorizationCode,
                          QString& slip) {
  if (outcome == mpos::KitAnswer::NoMemory) keepUnreadOperation(answer, kind);
  if (!answered(outcome, bridge, failureCode, 530)) return false;
  // Nothing is written back before the answer is known to be whole: a
  // failure returns the host's own values.
  try {
    const mpos::AnswerFields fields = mpos::SplitAnswer(UnitsOf(answer));
    if (fields.size() < mpos::kMinAnswerFields)
      return fail(530, QObject::tr("Wrong answer from PexoPro library!"));
    // The kit has done the operation: it is kept before its slip is made,
    // so that an emergency reversal can still undo a payment whose slip
    // could not be made.
    keepOperation(fields, kind);
    const std::u16string copy = mpos::FormatSlip(fields, slipWidth_);
    // One copy, the usual case, needs neither a cut line nor a second text.
    lastOperation_.slip = slipCount_ == 1
                              ? TextOfUnits(copy)
                              : TextOfUnits(mpos::CopiesText(copy, slipCount_, cutWord()));
  } catch (const std::bad_alloc&) {
    return failNoMemoryForSlip(failureCode);
  }
  cardNumber = lastOperation_.cardNumber;
  receiptNumber = lastOperation_.receiptNumber;
  rrnCode = lastOperation_.rrnCode;
  authorizationCode = lastOperation_.authorizationCode;
  slip = lastOperation_.slip;
  return true;
}

bool mPosQuvo::PayByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                QString& receiptNumber, QString& rrnCode,
                                QString& authorizationCode, QString& slip) {
  clearError();
  if (!deviceReady(deviceId)) return false;
  replayLastOperation_ = false;
  lastOperation_ = LastOperation();
  mpos::KitBridge bridge = kit();
  if (!description_.isEmpty()) bridge.SetDescription(description_);
  if (amount == 0) return fail(540, QObject::tr("Zero amount error!"));
  QString answer;
  const mpos::KitAnswer outcome = bridge.StartPayment(amount, &answer);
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
      (rrnCode.isEmpty() || rrnCode == lastOperation_.rrnCode)) {
    replayLastOperation_ = false;
    cardNumber = lastOperation_.cardNumber;
    receiptNumber = lastOperation_.receiptNumber;
    rrnCode = lastOperation_.rrnCode;
    authorizationCode = lastOperation_.authorizationCode;
    slip = lastOperation_.slip;
    return true;
  }
  if (rrnCode.isEmpty()) return fail(321, QObject::tr("No transaction number specified!"));

  replayLastOperation_ = false;
  lastOperation_ = LastOperation();
  mpos::KitBridge bridge = kit();
  QString answer;
  const mpos::KitAnswer outcome = which == Reversal::Return
                                      ? bridge.ReversePaymentReturn(rrnCode, &answer)
                                      : bridge.ReversePaymentCancel(rrnCode, &answer);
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
    fail(600, QObject::tr("Can't reverse last operation! Please, try it again."));
    QMessageBox box(QMessageBox::Warning, QObject::tr("EmergencyReversal"),
                    QObject::tr("Can't reverse ") + kind.toLower() +
                        QObject::tr(" operation. Please try it again."));
    box.exec();
    return false;
  }
  if (kind == QLatin1String("Payment")) {
    // Only the kit's yes or no counts here; its answer is not read.
    mpos::KitBridge bridge = kit();
    QString answer;
    return bridge.ReversePaymentCancel(lastOperation_.rrnCode, &answer) != mpos::KitAnswer::Failed ||
           fail(520, bridge.failureText());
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
