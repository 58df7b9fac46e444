// mPosQuvo: the mPOS acquiring driver. Its nineteen invokable methods are the
// acquiring contract and its six properties the main settings; ZemvoSupport
// reflects both into the host's native interfaces (and the COM path wraps
// one object of it). The card reader and the acquiring service are reached
// through the kit bridge library (KitBridge).
//
// The parameter type names below are part of the contract: the bridge
// converts host values by them ("QString&", "qint32&", "double", "bool&").
#pragma once

#include <QMap>
#include <QString>

#include "answer_block.h"
#include "kept_operation.h"
#include "kit_bridge.h"
#include "slip_format.h"
#include "zemvo_support.h"

class mPosQuvo : public ZemvoSupport {
  Q_OBJECT
  Q_PROPERTY(QString Email READ email WRITE setEmail)
  Q_PROPERTY(QString Password READ password WRITE setPassword)
  Q_PROPERTY(QString ComName READ comName WRITE setComName)
  Q_PROPERTY(QString Description READ description WRITE setDescription)
  Q_PROPERTY(int SlipCount READ slipCount WRITE setSlipCount)
  Q_PROPERTY(int SlipWidth READ slipWidth WRITE setSlipWidth)

 public:
  explicit mPosQuvo(QObject* parent = nullptr);
  ~mPosQuvo() override;
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(mPosQuvo)

  Q_INVOKABLE QString GetVersion();
  Q_INVOKABLE bool GetDescription(QString& name, QString& description, QString& equipmentType,
                                  qint32& interfaceRevision, bool& integrationLibrary,
                                  bool& mainDriverInstalled, QString& getDownloadURL);
  Q_INVOKABLE int GetLastError(QString& errorMessage);
  Q_INVOKABLE bool GetParameters(QString& xmlParameters);
  Q_INVOKABLE bool SetParameter(QString name, QString value);
  Q_INVOKABLE bool Open(QString& deviceId);
  Q_INVOKABLE bool Close(QString deviceId);
  Q_INVOKABLE bool DeviceTest(QString& description, QString& demoModeDescription);
  Q_INVOKABLE bool GetAdditionalActions(QString& xmlActionsTable);
  Q_INVOKABLE bool DoAdditionalAction(QString xmlActionsTable);
  Q_INVOKABLE bool PayByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                    QString& receiptNumber, QString& rrnCode,
                                    QString& authorizationCode, QString& slip);
  Q_INVOKABLE bool ReturnPaymentByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                              QString& receiptNumber, QString& rrnCode,
                                              QString& authorizationCode, QString& slip);
  Q_INVOKABLE bool CancelPaymentByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                              QString& receiptNumber, QString& rrnCode,
                                              QString& authorizationCode, QString& slip);
  Q_INVOKABLE bool AuthorisationByPaymentCard(QString deviceId, QString& cardNumber, double amount,
                                              QString& receiptNumber, QString& rrnCode,
                                              QString& authorizationCode, QString& slip);
  Q_INVOKABLE bool AuthConfirmationByPaymentCard(QString deviceId, QString& cardNumber,
                                                 double amount, QString& receiptNumber,
                                                 QString rrnCode, QString authorizationCode,
                                                 QString& slip);
  Q_INVOKABLE bool CancelAuthorisationByPaymentCard(QString deviceId, QString& cardNumber,
                                                    double amount, QString& receiptNumber,
                                                    QString rrnCode, QString authorizationCode,
                                                    QString& slip);
  Q_INVOKABLE bool EmergencyReversal(QString deviceId);
  Q_INVOKABLE bool Settlement(QString deviceId, QString& slip);
  Q_INVOKABLE bool PrintSlipOnTerminal();

  QString email() const { return email_; }
  void setEmail(const QString& value) { email_ = value; }
  QString password() const { return password_; }
  void setPassword(const QString& value) { password_ = value; }
  QString comName() const { return comName_; }
  void setComName(const QString& value) { comName_ = value; }
  QString description() const { return description_; }
  void setDescription(const QString& value) { description_ = value; }
  int slipCount() const { return slipCount_; }
  void setSlipCount(int value) { slipCount_ = value; }
  int slipWidth() const { return slipWidth_; }
  void setSlipWidth(int value) { slipWidth_ = value; }

 protected:
  QString methodAlias(const QString& name, int kind, bool& found) const override;
  QString propertyAlias(const QString& name, int kind, bool& found) const override;

 private:
  // The last payment, refund or cancellation the kit has done: what an
  // emergency reversal undoes and what a repeated refund or cancellation
  // answers with after a refused reversal. Its identifiers are kept the
  // moment the kit answers (into room reserved before the call); its slip
  // once it is made.
  struct LastOperation {
    QString kind;  // "Payment", "Return", "Cancel" or empty
    mpos::KeptOperation ids;
    QString slip;
    // Forgets the operation (its room stays).
    void clear() {
      kind = QString();
      ids.Clear();
      slip = QString();
    }
  };
  enum class Reversal { Return, Cancel };
  // Which text error 310 carries: settlement words it its own way.
  enum class WrongDeviceText { Usual, Settlement };

  void clearError();
  bool fail(int code, const QString& text);
  // The device checks, each false with the error set: the .NET Framework
  // and the kit files (100, 110); these and the loaded kit library (120);
  // these and the open device given by its identifier (320, 310).
  bool kitFilesReady();
  bool kitReady();
  bool deviceReady(const QString& deviceId, WrongDeviceText text = WrongDeviceText::Usual);
  bool applySettings();
  bool reversePayment(Reversal which, const QString& deviceId, QString& cardNumber,
                      QString& receiptNumber, QString& rrnCode, QString& authorizationCode,
                      QString& slip);
  // Whether the kit answered; else the error: failureCode with the kit's
  // text (or the bridge's, when memory ran out for the answer), or
  // wrongAnswerCode for an answer longer than its block.
  bool answered(mpos::KitAnswer outcome, mpos::KitBridge& bridge, int failureCode,
                int wrongAnswerCode);
  // Reads an operation's answer (the bridge has kept the operation from it
  // already), makes the slip and writes the host's parameters; false with
  // the parameters untouched: as answered() says, 530 for too few fields,
  // or failureCode when memory ran out for the answer or the slip (the
  // operation stays kept all the same).
  bool takeAnswer(mpos::KitAnswer outcome, mpos::KitBridge& bridge, const QString& answer,
                  const QString& kind, int failureCode, QString& cardNumber,
                  QString& receiptNumber, QString& rrnCode, QString& authorizationCode,
                  QString& slip);
  // Writes the last operation into the host's parameters; false, with
  // failureCode and nothing written, when memory is short for it.
  bool writeLastOperation(int failureCode, QString& cardNumber, QString& receiptNumber,
                          QString& rrnCode, QString& authorizationCode, QString& slip);
  bool failNoMemoryForSlip(int code);
  bool refusePreauthorisation();
  std::u16string cutWord() const;
  mpos::KitBridge kit();

  QMap<QString, QString> methodAliases_;
  QMap<QString, QString> propertyAliases_;
  QString errorText_;
  QString email_;
  QString password_;
  QString readerType_;
  QString comName_;
  QString description_;
  int slipCount_ = 1;
  int slipWidth_ = 40;
  bool settingsChanged_ = true;
  QString deviceId_;
  LastOperation lastOperation_;
  bool replayLastOperation_ = false;
  int errorCode_ = 0;
  mpos::AnswerBlock answers_;  // every kit answer of this component
  mpos::KitExports exports_;   // the kit exports this component has called
  mpos::NoMemoryTexts noMemory_;  // made before the kit is called
};
