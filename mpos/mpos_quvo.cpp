// mPosQuvo: construction, alias tables, the error state, the device checks,
// the settings table and SetParameter's keys, and the device life (Open,
// Close, DeviceTest). The money operations are in mpos_payments.cpp.
#include "mpos_quvo.h"

#include <new>

#include <QDomDocument>
#include <QUuid>

#include "acquiring_contract.h"
#include "driver_rules.h"
#include "kit_bridge.h"

namespace {

// Where integrators find the driver.
const char kDownloadUrl[] = "https://pexopro.ru/drivers/mposquvo/";

}  // namespace

// Fills the two alias tables that methodAlias and propertyAlias read: one English-to-Russian pair
// per entry of host::kContractMethods, then the fixed property pairs below.
mPosQuvo::mPosQuvo(QObject* parent) : ZemvoSupport(QObject::tr("mPosQuvo"), parent) {
  for (const host::ContractMethod& method : host::kContractMethods)
    methodAliases_.insert(QString::fromUtf16(method.englishName),
                          QString::fromUtf16(method.russianName));
  // Keys are matched by QMap exactly, case included, so only these English spellings find a
  // Russian name.
  propertyAliases_ = {
      {QStringLiteral("Email"), QStringLiteral("Email")},
      {QStringLiteral("Password"), QStringLiteral("Пароль")},
      // The property is ComName; its Russian name is given under both.
      {QStringLiteral("ComName"), QStringLiteral("ИмяCOMПорта")},
      {QStringLiteral("ComPortName"), QStringLiteral("ИмяCOMПорта")},
      {QStringLiteral("Description"), QStringLiteral("Комментарий")},
      {QStringLiteral("SlipCount"), QStringLiteral("КоличествоЧеков")},
      {QStringLiteral("SlipWidth"), QStringLiteral("ШиринаЧека")},
  };
}

mPosQuvo::~mPosQuvo() = default;

// Only kind 1 is translated. Any other kind, or a name missing from the table, comes back
// unchanged with found false; found is reset first so every miss reports false.
QString mPosQuvo::methodAlias(const QString& name, int kind, bool& found) const {
  found = false;
  if (kind == 1 && methodAliases_.contains(name)) {
    found = true;
    return methodAliases_.value(name);
  }
  return name;
}

// The same rule as methodAlias, over the property table.
QString mPosQuvo::propertyAlias(const QString& name, int kind, bool& found) const {
  found = false;
  if (kind == 1 && propertyAliases_.contains(name)) {
    found = true;
    return propertyAliases_.value(name);
  }
  return name;
}

mpos::KitBridge mPosQuvo::kit() {
  // The texts of a failure for want of memory are made now, while memory is
  // there (again only after the translation changed). Should even that
  // fail, the texts made before stay.
  try {
    noMemory_.Refresh(translationGeneration());
  } catch (const std::bad_alloc&) {
  }
  // Each bridge made here is built over the same answer block, exports record and no-memory texts,
  // so all of them share that state.
  return mpos::KitBridge(kitLibrary(), &answers_, &exports_, &noMemory_);
}

// Entry points call this first, so GetLastError reports only the outcome of the latest call.
void mPosQuvo::clearError() {
  errorCode_ = 0;
  errorText_.clear();
}

// Records the error for GetLastError and returns false, so a check can end with return fail(...).
bool mPosQuvo::fail(int code, const QString& text) {
  errorCode_ = code;
  errorText_ = text;
  return false;
}

// The framework is checked before the files, so a machine missing both reports 100.
bool mPosQuvo::kitFilesReady() {
  if (!frameworkFound()) return fail(100, QObject::tr("Install dotNet Framework v4.0 or higher!"));
  if (!kitFilesInstalled()) return fail(110, QObject::tr("Required libraries isn't installed!"));
  return true;
}

bool mPosQuvo::kitReady() {
  if (!kitFilesReady()) return false;
  if (!kitLibraryLoaded()) return fail(120, QObject::tr("PexoPro library isn't loaded!"));
  return true;
}

// deviceId_ is empty while no device is open: Open sets it, and Close, DeviceTest and the start of
// Open clear it. A missing device therefore gives 320 before any comparison; an open device with a
// different identifier gives 310.
bool mPosQuvo::deviceReady(const QString& deviceId, WrongDeviceText text) {
  if (!kitReady()) return false;
  if (deviceId_.isEmpty()) return fail(320, QObject::tr("Device is close!"));
  if (deviceId != deviceId_)
    return fail(310, text == WrongDeviceText::Settlement ? QObject::tr("Current device ID is not valid!")
                                                         : QObject::tr("Current device ID isn't valid!"));
  return true;
}

// The version is a constant; the call only clears the error so GetLastError reads 0.
QString mPosQuvo::GetVersion() {
  clearError();
  return QStringLiteral("1.5.9");
}

bool mPosQuvo::GetDescription(QString& name, QString& description, QString& equipmentType,
                              qint32& interfaceRevision, bool& integrationLibrary,
                              bool& mainDriverInstalled, QString& getDownloadURL) {
  clearError();
  name = QObject::tr("mPosQuvo");
  description = QObject::tr("Support mPosQuvo acquiring");
  equipmentType = QObject::tr("AcquiringTerminal");
  interfaceRevision = 2002;
  integrationLibrary = true;
  mainDriverInstalled = true;
  getDownloadURL = QLatin1String(kDownloadUrl);
  return true;
}

// Clears nothing, so repeated calls return the same code and text.
int mPosQuvo::GetLastError(QString& errorMessage) {
  errorMessage = errorText_;
  return errorCode_;
}

// Needs only the kit files (errors 100, 110), not the loaded library.
bool mPosQuvo::GetParameters(QString& xmlParameters) {
  clearError();
  if (!kitFilesReady()) return false;

  QDomDocument document;
  document.appendChild(document.createProcessingInstruction(
      QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
  QDomElement settings = document.createElement(QStringLiteral("Settings"));
  document.appendChild(settings);
  QDomElement page = document.createElement(QStringLiteral("Page"));
  page.setAttribute(QStringLiteral("Caption"), tr("Parametrs"));
  settings.appendChild(page);

  // Both helpers capture the document and the single page by reference; groups and parameters
  // appear in the order these calls make them.
  auto addGroup = [&](const QString& caption) {
    QDomElement group = document.createElement(QStringLiteral("Group"));
    group.setAttribute(QStringLiteral("Caption"), caption);
    page.appendChild(group);
    return group;
  };
  auto addParameter = [&](QDomElement& group, const QString& name, const QString& caption,
                          const QString& type) {
    QDomElement parameter = document.createElement(QStringLiteral("Parameter"));
    parameter.setAttribute(QStringLiteral("Name"), name);
    parameter.setAttribute(QStringLiteral("Caption"), caption);
    parameter.setAttribute(QStringLiteral("TypeValue"), type);
    group.appendChild(parameter);
    return parameter;
  };
  const QString text = QStringLiteral("String");
  const QString number = QStringLiteral("Number");

  QDomElement connection = addGroup(tr("ConnectionParameters"));
  addParameter(connection, QStringLiteral("Email"), tr("E-mail/Login"), text);
  addParameter(connection, QStringLiteral("Password"), tr("Password"), text);
  // The ChoiceList items carry the indexes 0 to 2 as Value and the model names as text.
  QDomElement reader = addParameter(connection, QStringLiteral("ReaderType"), tr("ReaderType"), text);
  QDomElement choices = document.createElement(QStringLiteral("ChoiceList"));
  reader.appendChild(choices);
  const char* const models[] = {"R41", "R42", "R43"};
  for (int i = 0; i < 3; ++i) {
    QDomElement item = document.createElement(QStringLiteral("Item"));
    item.setAttribute(QStringLiteral("Value"), QString::number(i));
    item.appendChild(document.createTextNode(QLatin1String(models[i])));
    choices.appendChild(item);
  }
  // The name here is COMPortName; SetParameter accepts it because it compares upper-cased names
  // against COMPORTNAME.
  addParameter(connection, QStringLiteral("COMPortName"), tr("COMPortName"), text);
  addParameter(connection, QStringLiteral("Description"), tr("Description"), text);

  QDomElement slip = addGroup(tr("SlipParametrs"));
  // These defaults match the initial values of slipCount_ (1) and slipWidth_ (40).
  addParameter(slip, QStringLiteral("SlipCount"), tr("SlipCount"), number)
      .setAttribute(QStringLiteral("DefaultValue"), QStringLiteral("1"));
  addParameter(slip, QStringLiteral("SlipWidth"), tr("SlipWidth"), number)
      .setAttribute(QStringLiteral("DefaultValue"), QStringLiteral("40"));

  xmlParameters = document.toString(4);
  return true;
}

// Names are upper-cased before matching, so "email" and "Email" both reach email_. The connection
// keys (Email, Password, ReaderType, COMPortName) set settingsChanged_, so the next Open or
// DeviceTest sends them to the kit through applySettings. Description and the slip values never
// set it.
bool mPosQuvo::SetParameter(QString name, QString value) {
  clearError();
  if (!kitFilesReady()) return false;
  const QString key = name.toUpper();
  if (key == QLatin1String("EMAIL")) {
    email_ = value;
    settingsChanged_ = true;
    return true;
  }
  if (key == QLatin1String("PASSWORD")) {
    password_ = value;
    settingsChanged_ = true;
    return true;
  }
  if (key == QLatin1String("READERTYPE")) {
    // An empty code means the reader type is not supported; readerType_ keeps its earlier value
    // and the call fails with 240.
    const QString code = QString::fromStdU16String(mpos::ReaderTypeCode(value.toStdU16String()));
    if (code.isEmpty()) return fail(240, QObject::tr("Unsupported reader type!"));
    readerType_ = code;
    settingsChanged_ = true;
    return true;
  }
  if (key == QLatin1String("COMPORTNAME")) {
    comName_ = value;
    settingsChanged_ = true;
    return true;
  }
  if (key == QLatin1String("DESCRIPTION")) {
    description_ = value;
    return true;
  }
  // A value that is not an integer still overwrites the field, with 0, before the call reports
  // 250. For example, "4x" for SlipCount leaves slipCount_ at 0.
  if (key == QLatin1String("SLIPCOUNT") || key == QLatin1String("SLIPWIDTH")) {
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    (key == QLatin1String("SLIPCOUNT") ? slipCount_ : slipWidth_) = ok ? number : 0;
    if (!ok) return fail(250, QObject::tr("Isn't integer!"));
    return true;
  }
  // An unknown name changes nothing.
  return fail(220, QObject::tr("Unsupported parameter!"));
}

// Does nothing while no connection key has changed. settingsChanged_ starts true, so the first
// Open or DeviceTest always sends the settings. The e-mail, password and reader type must be
// non-empty; the COM port name may be empty.
bool mPosQuvo::applySettings() {
  if (!settingsChanged_) return true;
  if (email_.isEmpty() || password_.isEmpty() || readerType_.isEmpty())
    return fail(230, QObject::tr("No valid settings!"));
  // Cleared before the kit calls: a refused setting is not sent again until
  // a connection key changes.
  settingsChanged_ = false;
  mpos::KitBridge bridge = kit();
  // The reader type is sent before the credentials. If it is refused (200), the credentials are
  // not sent.
  if (!bridge.SetReaderType(readerType_.toInt(), comName_)) return fail(200, bridge.failureText());
  if (!bridge.SetCredentials(email_, password_)) return fail(210, bridge.failureText());
  return true;
}

// Both identifiers are cleared before any check, so after a failed Open, Close fails with 320.
bool mPosQuvo::Open(QString& deviceId) {
  deviceId.clear();
  deviceId_.clear();
  clearError();
  if (!kitReady() || !applySettings()) return false;
  mpos::KitBridge bridge = kit();
  // CloseReader is called even after a refused open. Its result is ignored, so the error stays 300
  // with the open's text.
  if (!bridge.OpenReader()) {
    fail(300, bridge.failureText());
    bridge.CloseReader();
    return false;
  }
  // Each successful Open makes a new random identifier, so an identifier from an earlier Open
  // fails later checks with 310.
  deviceId_ = QUuid::createUuid().toString();
  deviceId = deviceId_;
  return true;
}

bool mPosQuvo::Close(QString deviceId) {
  clearError();
  if (!deviceReady(deviceId)) return false;
  // Cleared before CloseReader, so the device counts as closed even when the kit refuses (340).
  deviceId_.clear();
  mpos::KitBridge bridge = kit();
  if (!bridge.CloseReader()) return fail(340, bridge.failureText());
  return true;
}

bool mPosQuvo::DeviceTest(QString& description, QString& /*demoModeDescription*/) {
  // Clearing deviceId_ means calls made with an identifier from before the test fail with 320. The
  // reader itself is not closed here.
  deviceId_.clear();
  clearError();
  if (!kitReady() || !applySettings()) return false;
  mpos::KitBridge bridge = kit();
  // A failed test reports 300, the same code as a failed open.
  if (!bridge.DeviceTest()) return fail(300, bridge.failureText());
  description = QObject::tr("Device ready!");
  return true;
}

// Succeeds without writing the table.
bool mPosQuvo::GetAdditionalActions(QString& /*xmlActionsTable*/) {
  clearError();
  return true;
}

// No action is accepted, so this always fails with 400.
bool mPosQuvo::DoAdditionalAction(QString /*xmlActionsTable*/) {
  clearError();
  return fail(400, QObject::tr("No valid additional actions!"));
}

// Returns false with the error cleared, so GetLastError reads 0 afterwards.
bool mPosQuvo::PrintSlipOnTerminal() {
  clearError();
  return false;
}
