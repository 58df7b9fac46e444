// The root of the emulator's driver hierarchy: the method table (name, alias,
// parameter count, handler) and the setting table (the host's properties and
// the driver's parameters) through which the COM add-in object exposes a
// driver; the host generation, the older host's settings file, typed setting
// access, parameter-array helpers, the debug log and focus keeping.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ole.h"
#include "ole_value.h"

namespace emulator {

enum class TPlatformVer { pvUnknown, pv77, pv81, pv82 };
enum class TDataType { dtNumber, dtString, dtDateTime, dtBoolean };

// "Number", "String", "Date", "Boolean"; empty for anything else.
std::u16string DataTypeName(TDataType type);
// Host generation from an executable's file name.
TPlatformVer PlatformVerOf(const std::u16string& executableFileName);

// A handler bound to its driver: (result place, host's parameter array) -> 0.
using TDriverMethod = std::function<HRESULT(VARIANT* pvarRetValue, SAFEARRAY* paParams)>;

struct TMethodStruct {
  std::u16string Name;   // at most 255 characters
  std::u16string Alias;
  TDriverMethod DriverMethod;
  int32_t ParamsCount = 0;
};

struct TSettingStruct {
  std::u16string ID;     // at most 255 characters
  std::u16string Alias;
  OleValue Value;
  TDataType ValueType = TDataType::dtString;
  OleValue Default;
  bool ReadOnly = false;
  std::u16string Name;   // caption shown to the user, at most 255 characters
  std::u16string Description;
};

struct TShortSettingStruct {
  std::u16string ID;
  OleValue Value;
};

using TExternalEventProc =
    std::function<void(const std::u16string& strSource, const std::u16string& strMessage,
                       const std::u16string& strData)>;

class TBaseDriver {
 public:
  TBaseDriver();
  virtual ~TBaseDriver();
  TBaseDriver(const TBaseDriver&) = delete;
  TBaseDriver& operator=(const TBaseDriver&) = delete;

  // The second half of construction: host generation, then the most derived
  // RegisterSettings and RegisterMethods. The class registry calls it.
  void Create();

  // Tables.
  int32_t MethsCount() const { return static_cast<int32_t>(FMethodList.size()); }
  int32_t PropsCount() const { return static_cast<int32_t>(FSettingList.size()); }
  int32_t SettingsCount() const { return PropsCount(); }
  TMethodStruct& GetMethod(int32_t i) { return FMethodList[i]; }
  TSettingStruct& GetProperty(int32_t i) { return FSettingList[i]; }
  TSettingStruct* GetSetting(int32_t i);
  int32_t GetMethodNum(const std::u16string& name) const;
  TMethodStruct* FindMethod(const std::u16string& name);
  int32_t GetPropNum(const std::u16string& name) const;
  TSettingStruct* FindSetting(const std::u16string& id);

  // Setting values.
  OleValue GetSettingValue(const std::u16string& id, bool defaultValue = false);
  bool GetSettingValueBool(const std::u16string& id);
  int32_t GetSettingValueInt(const std::u16string& id);
  int64_t GetSettingValueCurr(const std::u16string& id);
  double GetSettingValueDbl(const std::u16string& id);
  std::u16string GetSettingValueStr(const std::u16string& id);
  double GetSettingValueDate(const std::u16string& id);
  bool GetSettingReadOnly(const std::u16string& id);
  void SetSettingValue(const std::u16string& id, const VARIANT& value, bool castToType);
  void SetAllSettingsDefault();
  void StoreSettings(const std::vector<std::u16string>& ids);
  void RestoreSettings();

  // The older host's settings file (nothing for other generations).
  std::u16string GetSettingsFileName();
  void ReadSettings();
  void SaveSettings();

  // Life.
  virtual int32_t Enable(std::u16string* resultDescription);
  virtual int32_t Enable();
  virtual void Disable() {}
  virtual bool ShowSettingsDlg() { return false; }
  void SetEnabled(bool value);
  bool Enabled() const { return FEnabled; }

  // Debug log and focus keeping.
  bool DebugLogEnabled() const { return FDebugLogEnabled; }
  void SetDebugLogEnabled(bool value);
  void WriteDebugLog(const std::u16string& caption, const std::u16string& msg,
                     bool onlyCaption = false);
  std::u16string GetDebugLogFileName();
  void StoreFocus();
  void RestoreFocus();

  // Properties.
  TPlatformVer PlatformVer() const { return FPlatformVer; }
  bool CapSettingsDlg() const { return FCapSettingsDlg; }
  int32_t LastResultCode() const { return FLastResultCode; }
  bool AutoKeepFocus() const { return FAutoKeepFocus; }
  void SetAutoKeepFocus(bool v) { FAutoKeepFocus = v; }
  uint8_t DriverObjNumber() const { return FDriverObjNumber; }
  void SetDriverObjNumber(uint8_t n) { FDriverObjNumber = n; }
  const std::u16string& DeviceID() const { return FDeviceID; }
  void SetDeviceID(const std::u16string& id) { FDeviceID = id; }
  TExternalEventProc ExecExternalEvent;

  // Parameter array (element i of the host's array; failures are ignored:
  // a missing element reads as empty and is not written).
  static OleValue GetParam(SAFEARRAY* paParams, LONG i);
  static void SetParamStr(SAFEARRAY* paParams, LONG i, const std::u16string& text);
  static void SetParamInt(SAFEARRAY* paParams, LONG i, int32_t value);
  static void SetParamDbl(SAFEARRAY* paParams, LONG i, double value);
  static void SetParamVar(SAFEARRAY* paParams, LONG i, const VARIANT& value);
  static void SetResultBool(VARIANT* result, bool value);

 protected:
  virtual void RegisterSettings() {}
  virtual void RegisterMethods();

  int32_t RegisterMethod(const std::u16string& name, int32_t paramsCount, TDriverMethod method);
  int32_t RegisterMethod(const std::u16string& name, const std::u16string& alias,
                         int32_t paramsCount, TDriverMethod method);
  int32_t RegisterSetting(const std::u16string& id, TDataType type, const OleValue& defaultValue,
                          bool readOnly, const std::u16string& name,
                          const std::u16string& description);
  int32_t RegisterSetting(const std::u16string& id, const std::u16string& alias, TDataType type,
                          const OleValue& defaultValue, bool readOnly,
                          const std::u16string& name, const std::u16string& description);

  // Binds a member handler so that the object's current override is called.
  template <class D>
  TDriverMethod Bind(HRESULT (D::*handler)(VARIANT*, SAFEARRAY*)) {
    D* self = static_cast<D*>(this);
    return [self, handler](VARIANT* r, SAFEARRAY* p) { return (self->*handler)(r, p); };
  }

  void BeginDebugLog();

  std::u16string FDeviceID = u"default";
  uint8_t FDriverObjNumber = 0;
  std::vector<void*> FWindows;
  bool FAutoKeepFocus = false;
  bool FDebugLogEnabled = false;
  bool FEnabled = false;
  TPlatformVer FPlatformVer = TPlatformVer::pvUnknown;
  bool FCapSettingsDlg = false;
  int32_t FLastResultCode = 0;
  std::u16string FLastResultDescription;
  std::vector<TMethodStruct> FMethodList;
  std::vector<TSettingStruct> FSettingList;
  std::vector<TShortSettingStruct> FBufSettings;

 private:
  HRESULT DoShowSettingsDlg(VARIANT* result, SAFEARRAY* params);
  HRESULT DoGetVersion(VARIANT* result, SAFEARRAY* params);
  HRESULT DoReadSettings(VARIANT* result, SAFEARRAY* params);
  HRESULT DoSaveSettings(VARIANT* result, SAFEARRAY* params);
  HRESULT DoSetDeviceID(VARIANT* result, SAFEARRAY* params);
};

// Whether a value fits a setting type without conversion.
bool ValueFitsType(const VARIANT& value, TDataType type);
// A text converted to a setting type (see the cpp for the rules).
OleValue StrToSettingValue(const std::u16string& text, TDataType type);
// A value as the settings file writes it.
std::u16string SettingValueToStr(const VARIANT& value);
// A value as the debug log writes it.
std::u16string VariantToLogStr(const VARIANT& value);
// An array value as the debug log writes it: "[" and "]" around the array,
// each dimension in parentheses, elements (as VariantToLogStr writes them)
// separated by "; ".
std::u16string VarArrayToLogStr(const VARIANT& value);

// The variant type of an 8-bit text in the system's ANSI code page: the
// pointer member holds the zero-ended characters.
constexpr VARTYPE kVarAnsiText = 30;

// The host's equipment types, in the host's order.
constexpr int kEquipmentTypeCount = 26;
extern const char16_t* const kEquipmentTypeNames[kEquipmentTypeCount];

// The library's file version as "%d.%d.%d.%d".
std::u16string GetFileVersionStr(const std::u16string& file = u"");

}  // namespace emulator
