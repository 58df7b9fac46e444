// Fixed texts of the gateway driver; see gateway_texts.h.
#include "gateway_texts.h"

#include "settings_xml.h"
#include "text_utils.h"

namespace gateway {

// The version is handed to the host by the GetVersion method, and the driver name is written into
// GetDescription's name parameter.
const char16_t kDriverVersion[] = u"1.0.3.5";
const char16_t kDriverName[] = u"HolvexNativeAPI For Zemvo";
// RegisterExtensionAs hands this name to the host, and GetClassNames exports the class name below.
const char16_t kExtensionName[] = u"MiravelHolvexNativeAPIZemvo";
const char16_t kClassName[] = u"CHolvexNative";

const char16_t kDescriptionHead[] =
    u"Данный драйвер предоставляет API авторизационного модуля Миравелбанка (АО)\n";
// LocateModule swaps DEF_VERSION_NUMBER for the module's version text when the module's version
// number is below kCurrentModuleVersion.
const char16_t kOutdatedModuleWarning[] =
    u"ВНИМАНИЕ!!! Уставновленный авторизационный модуль holvexssl.dll версии DEF_VERSION_NUMBER "
    u"устарел и может работать не правильно!  \n"
    u"Обратитесь к техническим специалистам Миравелбанка для его обновления.";
// GetDescription writes this text in place of the description when LocateModule finds no module or
// configuration.
const char16_t kModuleMissingWarning[] =
    u"ВНИМАНИЕ!!! Авторизационный модуль Миравелбанка не установлен, либо установлен не "
    u"правильно!!! \n"
    u"  Установка должна быть произведена в каталог C:\\VZT.";
// DeviceTest writes this into its second parameter when the module reports a test configuration,
// and an empty text otherwise.
const char16_t kTestConfigWarning[] =
    u"Данная конфигурация авторизационного модуля Миравел предназначена только для тестового "
    u"использования!";
// RequireModule adds the code itself: CodedText(486, this) stores "486: Объект класса не
// проинициализирован".
const char16_t kNotInitialisedText[] = u"Объект класса не проинициализирован";
// These two already carry their codes and are stored as they stand.
const char16_t kNoPreauthorisationText[] =
    u"488: Преавторизация на данном устройстве не поддерживается";
const char16_t kModuleRunningText[] = u"489: В данный момент выполняется другая операция.";

// These are the display names quoted by BadValueText; for example, an ECR number outside 1..99 is
// reported under kValueEcrNumber.
const char16_t kValueEcrNumber[] = u"Номер ККМ в точке обслуживания";
const char16_t kValueAmount[] = u"Сумма";
const char16_t kValueReceiptNumber[] = u"Номер чека";
const char16_t kValueRrn[] = u"RRN";
const char16_t kValueDllFileName[] = u"Файл библиотеки";
const char16_t kValueCfgFileName[] = u"Файл конфигурации";

// The template is built once, on the first call, and the same object is returned to every caller
// afterwards; each placeholder appears exactly once in it.
const std::u16string& SettingsTemplate() {
  static const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?> <Settings> \t<Page Caption=\"Параметры\"> "
      u"\t\t<Group Caption=\"Параметры авторизационного модуля Миравел\"> "
      u"\t\t\t<Parameter Name=\"DllFileName\" Description=\"Полный путь к файлу библиотеки "
      u"авторизационного модуля Миравел\" ReadOnly=\"True\" Caption=\"Файл библиотеки\" "
      u"TypeValue=\"String\" DefaultValue=\"DEF_DLL_FILE_NAME\" /> "
      u"\t\t\t<Parameter Name=\"CfgFileName\" Description=\"Полный путь к конфигурационному файлу "
      u"авторизационного модуля Миравел\" ReadOnly=\"True\" Caption=\"Файл конфигурации\" "
      u"TypeValue=\"String\" DefaultValue=\"DEF_CFG_FILE_NAME\" /> "
      u"\t\t\t<Parameter Name=\"DllVersion\" Description=\"Версия авторизационного модуля "
      u"Миравел\" ReadOnly=\"True\" Caption=\"Версия библиотеки\" TypeValue=\"String\" "
      u"DefaultValue=\"DEF_DLL_VERSION\" /> "
      u"\t\t\t<Parameter Name=\"Protocol\" Description=\"Протокол взаимодействия с "
      u"авторизационным модулем Миравел\" Caption=\"Протокол\" TypeValue=\"Number\" "
      u"DefaultValue=\"15\" /> "
      u"\t\t\t<Parameter Name=\"CancelParameter\" Description=\"Используемый параметр для "
      u"выполнения операции ОТМЕНА\" Caption=\"Параметр для операции ОТМЕНА\" "
      u"TypeValue=\"Number\" DefaultValue=\"0\"> "
      u"\t\t\t\t<ChoiceList> \t\t\t\t\t<Item Value=\"0\">RRN (Ссылка)</Item> "
      u"\t\t\t\t\t<Item Value=\"1\">Номер слип-чека</Item> \t\t\t\t</ChoiceList> "
      u"\t\t\t</Parameter> "
      u"\t\t</Group> "
      u"\t\t<Group Caption=\"Настройка рабочего места\"> "
      u"\t\t\t<Parameter Name=\"EcrNumber\" Caption=\"Номер ККМ в точке обслуживания\" "
      u"TypeValue=\"Number\" DefaultValue=\"1\" /> "
      u"\t\t\t<Parameter Name=\"CountSlip\" Caption=\"Количество слип-чеков\" "
      u"TypeValue=\"Number\" DefaultValue=\"2\" Description=\"Количество авторизационных "
      u"слип-чеков банка, которые будут посланы на печать\" /> "
      u"\t\t</Group> \t</Page> </Settings>";
  return text;
}

std::u16string SettingsXml(std::u16string_view dllFileName, std::u16string_view cfgFileName,
                           std::u16string_view dllVersion) {
  // Paths and the version come from disk and from the module: escaped.
  std::u16string text = SettingsTemplate();
  // ReplaceFirst changes only one occurrence, which is enough because each placeholder is unique
  // in the template.
  ReplaceFirst(&text, u"DEF_DLL_FILE_NAME", host::XmlEscape(dllFileName));
  ReplaceFirst(&text, u"DEF_CFG_FILE_NAME", host::XmlEscape(cfgFileName));
  ReplaceFirst(&text, u"DEF_DLL_VERSION", host::XmlEscape(dllVersion));
  return text;
}

// The view is copied into a string so that ConcatWideText, which takes terminated pointers, gets a
// terminated text. For example, value u"0" with kValueEcrNumber gives "484: Неверное значение [0]
// у параметра запроса "Номер ККМ в точке обслуживания"".
std::u16string BadValueText(std::u16string_view value, const char16_t* displayName) {
  const std::u16string v(value);
  return ConcatWideText({u"484: Неверное значение [", v.c_str(), u"] у параметра запроса \"",
                         displayName, u"\""});
}

std::u16string UnknownParameterText(std::u16string_view name) {
  const std::u16string n(name);
  return ConcatWideText(
      {u"483: Параметр ", n.c_str(), u" не существует. Проверьте его наименование"});
}

std::u16string UnknownActionText(std::u16string_view name) {
  const std::u16string n(name);
  return ConcatWideText(
      {u"485: Действие ", n.c_str(), u" не существует. Проверьте его наименованиел"});
}

// For example, code 486 with text T gives "486: T"; the module's own codes are formatted the same
// way.
std::u16string CodedText(int32_t code, std::u16string_view text) {
  return IntToWideText(code) + u": " + std::u16string(text);
}

}  // namespace gateway
