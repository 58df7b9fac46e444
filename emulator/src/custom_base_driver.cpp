// TCustomBaseDriver: the common host methods and the settings XML.
#include "custom_base_driver.h"

#include "equipment_errors.h"
#include "platform.h"
#include "settings_xml.h"

namespace emulator {

const char16_t kMakerWebSite[] = u"https://tellun.example/emulator";

// EquipmentType stays empty here; the authorizer's constructor sets it.
TCustomBaseDriver::TCustomBaseDriver() {
  FDriverInfo.Name = u"Земво-Теллун: Эмулятор эквайринг-терминала";
  FDriverInfo.Description = u"Драйвер эмулятора эквайринг-терминала \"Земво:Совместимо\"";
  FDriverInfo.InterfaceRevision = 2002;
  FDriverInfo.DownloadURL = kMakerWebSite;
}

void TCustomBaseDriver::RegisterMethods() {
  TBaseDriver::RegisterMethods();
  // The count 7 matches the seven out-values DoGetDescription writes to indices 0 to 6.
  RegisterMethod(u"ПолучитьОписание", u"GetDescription", 7, Bind(&TCustomBaseDriver::DoGetDescription));
  RegisterMethod(u"ПолучитьОшибку", u"GetLastError", 1, Bind(&TCustomBaseDriver::DoGetLastError));
  RegisterMethod(u"ПолучитьПараметры", u"GetParameters", 1, Bind(&TCustomBaseDriver::DoGetParameters));
  RegisterMethod(u"УстановитьПараметр", u"SetParameter", 2, Bind(&TCustomBaseDriver::DoSetParameter));
  RegisterMethod(u"Подключить", u"Open", 1, Bind(&TCustomBaseDriver::DoOpen));
  RegisterMethod(u"Отключить", u"Close", 1, Bind(&TCustomBaseDriver::DoClose));
  RegisterMethod(u"ПолучитьДополнительныеДействия", u"GetAdditionalActions", 1,
                 Bind(&TCustomBaseDriver::DoGetAdditionalActions));
  RegisterMethod(u"ВыполнитьДополнительноеДействие", u"DoAdditionalAction", 1,
                 Bind(&TCustomBaseDriver::DoDoAdditionalAction));
  RegisterMethod(u"ТестУстройства", u"DeviceTest", 2, Bind(&TCustomBaseDriver::DoDeviceTest));
}

HRESULT TCustomBaseDriver::DoGetDescription(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  std::u16string name, description, type, url;
  int32_t revision = 0;
  bool integration = false, installed = false;
  // The values go back to the host even when the operation returns a nonzero code; the two flags
  // are sent as variant booleans through OleValue::Bool.
  FLastResultCode = GetDescription(&name, &description, &type, &revision, &integration, &installed, &url);
  SetParamStr(params, 0, name);
  SetParamStr(params, 1, description);
  SetParamStr(params, 2, type);
  SetParamInt(params, 3, revision);
  SetParamVar(params, 4, OleValue::Bool(integration).get());
  SetParamVar(params, 5, OleValue::Bool(installed).get());
  SetParamStr(params, 6, url);
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TCustomBaseDriver::DoGetLastError(VARIANT* result, SAFEARRAY* params) {
  // FLastResultDescription is not cleared here, so asking for the error does not erase what it
  // reports; the result is the code itself as VT_I4, not a boolean.
  SetParamStr(params, 0, GetLastResultDescription());
  // A null result skips only the code; the description is still written to index 0.
  if (result) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = FLastResultCode;
  }
  return 0;
}

HRESULT TCustomBaseDriver::DoGetParameters(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  SetParamStr(params, 0, GetParameters());
  FLastResultCode = 0;
  SetResultBool(result, true);
  return 0;
}

HRESULT TCustomBaseDriver::DoSetParameter(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  // The identifier is cut to its first 255 characters; once SetSettingValue returns, the handler
  // reports success unconditionally.
  const std::u16string id = VariantToText(GetParam(params, 0).get()).substr(0, 255);
  const OleValue value = GetParam(params, 1);
  SetSettingValue(id, value.get(), false);
  FLastResultCode = 0;
  SetResultBool(result, true);
  return 0;
}

HRESULT TCustomBaseDriver::DoOpen(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  FLastResultCode = Enable();
  // Index 0 always receives the text "0", whatever Enable returned.
  SetParamStr(params, 0, u"0");
  SetResultBool(result, FLastResultCode == 0);
  // FEnabled follows the code, so a failed Open leaves the driver marked closed.
  FEnabled = FLastResultCode == 0;
  return 0;
}

HRESULT TCustomBaseDriver::DoClose(VARIANT* result, SAFEARRAY*) {
  FLastResultDescription.clear();
  // Disable's outcome is not checked: Close always succeeds and marks the driver closed.
  Disable();
  FLastResultCode = 0;
  SetResultBool(result, true);
  FEnabled = false;
  return 0;
}

HRESULT TCustomBaseDriver::DoGetAdditionalActions(VARIANT* result, SAFEARRAY* params) {
  SetParamStr(params, 0, GetAdditionalActions());
  FLastResultCode = 0;
  SetResultBool(result, true);
  return 0;
}

HRESULT TCustomBaseDriver::DoDoAdditionalAction(VARIANT* result, SAFEARRAY* params) {
  FLastResultCode = DoAdditionalAction(VariantToText(GetParam(params, 0).get()));
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

HRESULT TCustomBaseDriver::DoDeviceTest(VARIANT* result, SAFEARRAY* params) {
  FLastResultDescription.clear();
  // The test opens the device itself: when Enable fails, the text is that code's description and
  // DeviceTest does not run; on success DeviceTest fills the text and Disable closes the device
  // again, without FEnabled changing.
  const int32_t code = Enable();
  FLastResultCode = code;
  std::u16string text = GetErrorDescription(code);
  if (code == 0) {
    text.clear();
    FLastResultCode = DeviceTest(&text);
    Disable();
  }
  SetParamStr(params, 0, text);
  SetParamStr(params, 1, u"");
  SetResultBool(result, FLastResultCode == 0);
  return 0;
}

std::u16string TCustomBaseDriver::GetLastResultDescription() {
  // A description set by an operation wins over the code's text.
  if (!FLastResultDescription.empty()) return FLastResultDescription;
  const int32_t c = FLastResultCode;
  // Codes in these ranges go straight to the equipment table; others pass through the overridable
  // GetErrorDescription. Example: 4003 lies in 4001..4500 and goes to the table, while 1001 and
  // 2000 fall between ranges.
  const bool listed = (c >= 0 && c <= 1000) || (c >= 1002 && c <= 1999) || (c >= 2001 && c <= 2500) ||
                      (c >= 3001 && c <= 3500) || (c >= 4001 && c <= 4500) ||
                      (c >= 7001 && c <= 7500) || (c >= 8001 && c <= 8500) ||
                      (c >= 11001 && c <= 11500) || (c >= 99001 && c <= 99500);
  if (listed) return GetEquipmentErrorDescription(c, u"", u"");
  return GetErrorDescription(c);
}

std::u16string TCustomBaseDriver::GetErrorDescription(int32_t code) {
  // The base uses the same table, so the split above matters only for an override.
  return GetEquipmentErrorDescription(code, u"", u"");
}

// The integration-library flag is always false and the installed flag always true; the other
// values come from FDriverInfo.
int32_t TCustomBaseDriver::GetDescription(std::u16string* name, std::u16string* description,
                                          std::u16string* equipmentType, int32_t* interfaceRevision,
                                          bool* integrationLibrary, bool* mainDriverInstalled,
                                          std::u16string* downloadURL) {
  *name = FDriverInfo.Name;
  *description = FDriverInfo.Description;
  *equipmentType = FDriverInfo.EquipmentType;
  *interfaceRevision = FDriverInfo.InterfaceRevision;
  *integrationLibrary = false;
  *mainDriverInstalled = true;
  *downloadURL = FDriverInfo.DownloadURL;
  return 0;
}

std::u16string TCustomBaseDriver::GetParameters() {
  // A data resource "TableParameters", when present, replaces the generated page; a leading
  // three-byte prefix is removed when present, and the rest is converted from UTF-8.
  if (std::optional<std::string> resource = platform::LoadDataResource(u"TableParameters")) {
    std::string text = *resource;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return host::FromUtf8(text);
  }
  // No resource: one page with every setting, in table order.
  std::u16string xml = u"<?xml version=\"1.0\"?>\r\n<Settings>\r\n  <Page Caption=\"Параметры\">\r\n";
  // Each row becomes one Parameter element whose ID, caption and default text are escaped for XML
  // and whose type comes from DataTypeName; lines end in CR LF.
  for (const TSettingStruct& row : FSettingList) {
    xml += u"    <Parameter Name=\"" + host::XmlEscape(row.ID) + u"\" Caption=\"" +
           host::XmlEscape(row.Name) + u"\" TypeValue=\"" + DataTypeName(row.ValueType) +
           u"\" DefaultValue=\"" + host::XmlEscape(VariantToText(row.Default.get())) + u"\"/>\r\n";
  }
  xml += u"  </Page>\r\n</Settings>\r\n";
  return xml;
}

// Reports the text of code 0 and success without reaching any device.
int32_t TCustomBaseDriver::DeviceTest(std::u16string* description) {
  *description = EquipmentErrorText(0);
  return 0;
}

std::u16string TCustomBaseDriver::GetAdditionalActions() { return u""; }

// Any action name is answered with 1003, matching the empty list GetAdditionalActions gives.
int32_t TCustomBaseDriver::DoAdditionalAction(const std::u16string&) { return 1003; }

}  // namespace emulator
