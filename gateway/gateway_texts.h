// Fixed texts of the gateway driver: its description and warnings, the
// settings form template, the error codes and the error message forms.
// All texts are Russian; the driver has no other language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

// Error codes of the component; the module's own codes pass through as they are.
enum ErrorCode : int32_t {
  kErrorNone = 480,              // no error since the component was created
  kErrorLoadLibrary = 481,       // the module library cannot be loaded
  kErrorMissingFunction = 482,   // a module function is missing
  kErrorUnknownParameter = 483,  // SetParameter with a key outside the table
  kErrorBadValue = 484,          // a request value is out of range or malformed
  kErrorUnknownAction = 485,     // DoAdditionalAction with an unknown name
  kErrorNotInitialised = 486,    // a module that is not loaded / not open
  kErrorModuleFault = 487,       // the module crashed or threw inside a call
  kErrorNoPreauthorisation = 488,
  kErrorModuleRunning = 489,     // a host call made while the module's code runs
};

extern const char16_t kDriverVersion[];
extern const char16_t kDriverName[];
extern const char16_t kExtensionName[];
extern const char16_t kClassName[];
extern const char16_t kDescriptionHead[];
extern const char16_t kOutdatedModuleWarning[];  // holds DEF_VERSION_NUMBER
extern const char16_t kModuleMissingWarning[];
extern const char16_t kTestConfigWarning[];
extern const char16_t kNotInitialisedText[];   // without the code
extern const char16_t kNoPreauthorisationText[];  // with the code
extern const char16_t kModuleRunningText[];       // with the code

// Display names used in the 484 message.
extern const char16_t kValueEcrNumber[];
extern const char16_t kValueAmount[];
extern const char16_t kValueReceiptNumber[];
extern const char16_t kValueRrn[];
extern const char16_t kValueDllFileName[];
extern const char16_t kValueCfgFileName[];

// The module version from which no outdated warning is shown.
constexpr int32_t kCurrentModuleVersion = 3050300;

// The settings form with the placeholders DEF_DLL_FILE_NAME,
// DEF_CFG_FILE_NAME and DEF_DLL_VERSION.
const std::u16string& SettingsTemplate();

// The settings form with the three values in place, XML-escaped.
std::u16string SettingsXml(std::u16string_view dllFileName, std::u16string_view cfgFileName,
                           std::u16string_view dllVersion);

// "484: Неверное значение [value] у параметра запроса "name"".
std::u16string BadValueText(std::u16string_view value, const char16_t* displayName);
// "483: Параметр <name> не существует. Проверьте его наименование".
std::u16string UnknownParameterText(std::u16string_view name);
// "485: Действие <name> не существует. Проверьте его наименованиел".
std::u16string UnknownActionText(std::u16string_view name);
// "<code>: <text>", the form of every module-level error.
std::u16string CodedText(int32_t code, std::u16string_view text);

}  // namespace gateway
