// mPosQuvo's money operations: payment, refund and cancellation through the
// kit, the record of the last operation with its replay after a refused
// emergency reversal, the emergency reversal, settlement, and the refused
// pre-authorisation methods. Slip layout is in slip_format.cpp.
#include <QMessageBox>

#include "kit_bridge.h"
#include "mpos_quvo.h"
#include "slip_format.h"

namespace {

QString FromU16(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

QString mPosQuvo::cutWord() const { return QObject::tr("cut"); }

bool mPosQuvo::takeAnswer(const QString& answer, const QString& kind, QString& cardNumber,
                          QString& receiptNumber, QString& rrnCode, QString& authorizationCode,
                          QString& slip) {
  // Nothing is written back before the answer is known to be whole: a
  // failure returns the host's own values.
  const std::vector<std::u16string> fields = mpos::SplitAnswer(answer.toStdU16String());
  if (fields.size() < mpos::kMinAnswerFields)
    return fail(530, QObject::tr("Wrong answer from PexoPro library!"));
  cardNumber = FromU16(fields[mpos::kFieldCardNumber]);
  receiptNumber = FromU16(fields[mpos::kFieldReceipt]);
  rrnCode = FromU16(fields[mpos::kFieldTransaction]);
  authorizationCode = FromU16(fields[mpos::kFieldAuthorizationCode]);
  const std::u16string copy = mpos::FormatSlip(fields, slipWidth_);
  slip = FromU16(mpos::CopiesText(copy, slipCount_, cutWord().toStdU16String()));
  lastOperation_ = {rrnCode, kind, cardNumber, receiptNumber, authorizationCode, slip};
  return true;
}

bool mPosQuvo::PayByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                QString& receiptNumber, QString& rrnCode,
                                QString& authorizationCode, QString& slip) {
  clearError();
  if (!deviceChecks(5, deviceId)) return false;
  replayLastOperation_ = false;
  lastOperation_ = LastOperation();
  mpos::KitBridge bridge = kit();
  if (!description_.isEmpty()) bridge.SetDescription(description_);
  if (amount == 0) return fail(540, QObject::tr("Zero amount error!"));
  QString answer;
  if (!bridge.StartPayment(amount, &answer)) return fail(500, bridge.failureText());
  return takeAnswer(answer, QStringLiteral("Payment"), cardNumber, receiptNumber, rrnCode,
                    authorizationCode, slip);
}

bool mPosQuvo::reversePayment(Reversal which, const QString& deviceId, QString& cardNumber,
                              QString& receiptNumber, QString& rrnCode,
                              QString& authorizationCode, QString& slip) {
  const QString kind = which == Reversal::Return ? QStringLiteral("Return") : QStringLiteral("Cancel");
  clearError();
  if (!deviceChecks(5, deviceId)) return false;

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
  const bool ok = which == Reversal::Return ? bridge.ReversePaymentReturn(rrnCode, &answer)
                                            : bridge.ReversePaymentCancel(rrnCode, &answer);
  if (!ok) return fail(which == Reversal::Return ? 510 : 520, bridge.failureText());
  return takeAnswer(answer, kind, cardNumber, receiptNumber, rrnCode, authorizationCode, slip);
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
  if (!deviceChecks(5, deviceId)) return false;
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
    mpos::KitBridge bridge = kit();
    QString answer;
    if (!bridge.ReversePaymentCancel(lastOperation_.rrnCode, &answer))
      return fail(520, bridge.failureText());
    return true;
  }
  return fail(610, QObject::tr("No valid operation for reverse!"));
}

bool mPosQuvo::Settlement(QString deviceId, QString& slip) {
  clearError();
  if (!deviceChecks(5, deviceId, true)) return false;
  mpos::KitBridge bridge = kit();
  QString report;
  if (!bridge.Settlement(slipWidth_, &report)) return fail(700, bridge.failureText());
  slip = FromU16(mpos::SettlementCopies(report.toStdU16String(), slipCount_,
                                        cutWord().toStdU16String()));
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
