// TBaseDriver: the method and setting tables and what serves them.
#include "base_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform.h"
#include "slip_lines.h"

namespace emulator {
namespace {

// Returns the text unchanged when it is 255 characters or shorter, otherwise its first 255
// characters; IDs and names in both tables are stored cut this way.
std::u16string Cut255(const std::u16string& text) { return text.substr(0, 255); }

// Decimal text of value, zero-padded to at least width digits; width is a minimum, so Digits(7, 2)
// gives "07" and Digits(12, 1) gives "12".
std::u16string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return host::FromUtf8(buf);
}

// Days since 30 December 1899 (the platform's date origin) of a civil date.
double DateValue(int y, int m, int d) {
  // Days from civil (proleptic Gregorian), then shifted to the origin.
  y -= m <= 2;
  // Counts in 400-year eras of 146097 days from a year that starts in March, so that the leap day
  // falls last; negative years round the era down.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for y = 1970, m = 1, d = 1: y becomes 1969, era = 4, yoe = 369, doy = 306, doe = 135080,
  // days1970 = 0, and the result is 25569, the day count of the platform origin before that day.
  const long days1970 = era * 146097L + static_cast<long>(doe) - 719468L;
  return static_cast<double>(days1970 + 25569L);
}

// Inverse of DateValue: z is a whole platform day number and y, m, d receive the civil date. For z
// = 25569 it shifts z to 719468, then gets era 4, doe 135080, yoe 369, doy 306, mp 10, and yields
// d = 1, m = 1, y = 1970.
void CivilFromDays(long z, int* y, int* m, int* d) {
  z += 719468L - 25569L;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (*m <= 2);
}

// Writes "dd<sep>mm<sep>yyyy" and, only when the time of day rounds to a nonzero second count, "
// h<sep>nn<sep>ss" with an unpadded hour. A fraction of 0.25 gives secs = 21600 and the time
// "6:00:00".
std::u16string DateToText(double date) {
  // floor rather than truncation keeps the fraction non-negative for dates before the origin.
  const long days = static_cast<long>(std::floor(date));
  int y, m, d;
  CivilFromDays(days, &y, &m, &d);
  long secs = std::lround((date - days) * 86400.0);
  const LocaleFormat format = SystemLocaleFormat();
  const char16_t ds = format.dateSeparator, ts = format.timeSeparator;
  std::u16string out = Digits(d, 2) + ds + Digits(m, 2) + ds + Digits(y, 4);
  if (secs != 0)
    out += u" " + Digits(static_cast<int>(secs / 3600), 1) + ts +
           Digits(static_cast<int>(secs / 60 % 60), 2) + ts + Digits(static_cast<int>(secs % 60), 2);
  return out;
}

// "dd.mm.yyyy[ hh:nn[:ss]]" with the locale's separators.
bool TextToDate(const std::u16string& text, double* out) {
  int parts[6] = {0, 0, 0, 0, 0, 0};
  int n = 0;
  bool inNumber = false;
  const LocaleFormat format = SystemLocaleFormat();
  // Digits are gathered into runs; every date separator, time separator or space ends the current
  // run, and any other character rejects the whole text. Separators may repeat or stand anywhere,
  // since only the count of runs is checked.
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      if (!inNumber) {
        // A seventh run of digits is rejected before it can index past parts.
        if (n == 6) return false;
        ++n;
        inNumber = true;
      }
      parts[n - 1] = parts[n - 1] * 10 + (c - u'0');
      // Each run is capped at 9999, which also keeps the running value from overflowing int.
      if (parts[n - 1] > 9999) return false;
    } else if (c == format.dateSeparator || c == format.timeSeparator || c == u' ') {
      inNumber = false;
    } else {
      return false;
    }
  }
  // Accepts only a date alone (3 runs), a date with hours and minutes (5) or a date with seconds
  // too (6); missing time parts stay 0.
  if (n != 3 && n != 5 && n != 6) return false;
  const int d = parts[0], m = parts[1], y = parts[2];
  // The day is checked only against 1..31, whatever the month; the year is not range-checked.
  if (m < 1 || m > 12 || d < 1 || d > 31 || parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return false;
  *out = DateValue(y, m, d) + (parts[3] * 3600 + parts[4] * 60 + parts[5]) / 86400.0;
  return true;
}

// Turns each CR LF pair into the two characters backslash and n, so a value fits on one line of
// the settings file or log; a lone CR or LF is copied unchanged. StrToSettingValue reverses this
// for string settings.
std::u16string EscapeLines(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out += u"\\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::u16string DataTypeName(TDataType type) {
  switch (type) {
    case TDataType::dtNumber: return u"Number";
    case TDataType::dtString: return u"String";
    case TDataType::dtDateTime: return u"Date";
    case TDataType::dtBoolean: return u"Boolean";
  }
  // Reached only for a value outside the four enumerators.
  return u"";
}

// The file name is upper-cased first, so the prefix test ignores case; one prefix maps to pv77,
// the other to pv81, and every other name, including pv82 hosts, gives pvUnknown.
TPlatformVer PlatformVerOf(const std::u16string& executableFileName) {
  const std::u16string upper = UpperCase(executableFileName);
  if (upper.rfind(u"ZEMVOV7", 0) == 0) return TPlatformVer::pv77;
  if (upper.rfind(u"ZEMVOV8", 0) == 0) return TPlatformVer::pv81;
  return TPlatformVer::pvUnknown;
}

TBaseDriver::TBaseDriver() = default;

TBaseDriver::~TBaseDriver() = default;

// Must run after construction, so the virtual RegisterSettings and RegisterMethods reach the
// derived overrides. FPlatformVer is set before RegisterMethods because that method decides which
// methods exist from it.
void TBaseDriver::Create() {
  FDeviceID = u"default";
  FPlatformVer = PlatformVerOf(platform::FileNameOf(platform::ExecutablePath()));
  FCapSettingsDlg = false;
  FAutoKeepFocus = false;
  FEnabled = false;
  FWindows.clear();
  RegisterSettings();
  RegisterMethods();
  FLastResultCode = 0;
  FDebugLogEnabled = false;
}

void TBaseDriver::RegisterMethods() {
  RegisterMethod(u"ShowSettingsDlg", u"ОтобразитьФормуНастроек", 0, Bind(&TBaseDriver::DoShowSettingsDlg));
  RegisterMethod(u"GetVersion", u"ПолучитьНомерВерсии", 0, Bind(&TBaseDriver::DoGetVersion));
  // The settings-file methods and SetDeviceID exist only for the pv77 host; other hosts get just
  // the first two methods from this class.
  if (FPlatformVer == TPlatformVer::pv77) {
    RegisterMethod(u"ReadSettings", u"СчитатьНастройки", 0, Bind(&TBaseDriver::DoReadSettings));
    RegisterMethod(u"SaveSettings", u"ЗаписатьНастройки", 0, Bind(&TBaseDriver::DoSaveSettings));
    RegisterMethod(u"SetDeviceID", u"УстановитьИдентификаторУстройства", 1,
                   Bind(&TBaseDriver::DoSetDeviceID));
  }
}

HRESULT TBaseDriver::DoShowSettingsDlg(VARIANT* result, SAFEARRAY*) {
  SetResultBool(result, ShowSettingsDlg());
  return 0;
}

HRESULT TBaseDriver::DoGetVersion(VARIANT* result, SAFEARRAY*) {
  if (result) {
    VariantClear(result);
    // The version comes from GetFileVersionStr with its default argument; nothing is written when
    // the host passes no result place.
    OleValue text = OleValue::Text(GetFileVersionStr());
    VariantCopy(result, const_cast<VARIANT*>(&text.get()));
  }
  return 0;
}

HRESULT TBaseDriver::DoReadSettings(VARIANT*, SAFEARRAY*) {
  ReadSettings();
  return 0;
}

HRESULT TBaseDriver::DoSaveSettings(VARIANT*, SAFEARRAY*) {
  SaveSettings();
  return 0;
}

// Parameter 0 becomes the device ID, which GetSettingsFileName puts into the file name, so it must
// be set before ReadSettings or SaveSettings to reach that device's file.
HRESULT TBaseDriver::DoSetDeviceID(VARIANT*, SAFEARRAY* params) {
  FDeviceID = VariantToText(GetParam(params, 0).get());
  return 0;
}

// Appends a row and returns its index, MethsCount() - 1 after the push. Duplicate names are not
// checked; GetMethodNum finds the first.
int32_t TBaseDriver::RegisterMethod(const std::u16string& name, int32_t paramsCount,
                                    TDriverMethod method) {
  TMethodStruct row;
  row.Name = Cut255(name);
  row.ParamsCount = paramsCount;
  row.DriverMethod = std::move(method);
  FMethodList.push_back(std::move(row));
  return MethsCount() - 1;
}

int32_t TBaseDriver::RegisterMethod(const std::u16string& name, const std::u16string& alias,
                                    int32_t paramsCount, TDriverMethod method) {
  const int32_t i = RegisterMethod(name, paramsCount, std::move(method));
  FMethodList[i].Alias = alias;
  return i;
}

// For an ID already present (matched by ID or alias), the existing row gets the new value,
// default, read-only flag and description but keeps its ID, type and Name, and its index is
// returned; otherwise a new row is appended and its index returned.
int32_t TBaseDriver::RegisterSetting(const std::u16string& id, TDataType type,
                                     const OleValue& defaultValue, bool readOnly,
                                     const std::u16string& name,
                                     const std::u16string& description) {
  if (TSettingStruct* row = FindSetting(id)) {
    row->Value = defaultValue;
    row->Default = defaultValue;
    row->ReadOnly = readOnly;
    row->Description = description;
    return static_cast<int32_t>(row - FSettingList.data());
  }
  TSettingStruct row;
  row.ID = Cut255(id);
  row.ValueType = type;
  row.Value = defaultValue;
  row.Default = defaultValue;
  row.ReadOnly = readOnly;
  row.Name = Cut255(name);
  row.Description = description;
  FSettingList.push_back(std::move(row));
  return PropsCount() - 1;
}

int32_t TBaseDriver::RegisterSetting(const std::u16string& id, const std::u16string& alias,
                                     TDataType type, const OleValue& defaultValue, bool readOnly,
                                     const std::u16string& name,
                                     const std::u16string& description) {
  const int32_t i = RegisterSetting(id, type, defaultValue, readOnly, name, description);
  // The alias is written after registration, so re-registering an existing ID also replaces its
  // alias.
  FSettingList[i].Alias = alias;
  return i;
}

TSettingStruct* TBaseDriver::GetSetting(int32_t i) {
  if (i < 0 || i >= PropsCount()) return nullptr;
  return &FSettingList[i];
}

// Linear scan comparing the name, ignoring case, with each row's Name and Alias; the first match
// wins and -1 means none. Unlike FindSetting, the name is not cut to 255 characters first.
int32_t TBaseDriver::GetMethodNum(const std::u16string& name) const {
  for (size_t i = 0; i < FMethodList.size(); ++i)
    if (EqualIgnoringCase(name, FMethodList[i].Name) || EqualIgnoringCase(name, FMethodList[i].Alias))
      return static_cast<int32_t>(i);
  return -1;
}

TMethodStruct* TBaseDriver::FindMethod(const std::u16string& name) {
  const int32_t i = GetMethodNum(name);
  return i < 0 ? nullptr : &FMethodList[i];
}

int32_t TBaseDriver::GetPropNum(const std::u16string& name) const {
  for (size_t i = 0; i < FSettingList.size(); ++i)
    if (EqualIgnoringCase(name, FSettingList[i].ID) || EqualIgnoringCase(name, FSettingList[i].Alias))
      return static_cast<int32_t>(i);
  return -1;
}

TSettingStruct* TBaseDriver::FindSetting(const std::u16string& id) {
  // The ID is cut like stored IDs, so a longer ID still finds the row registered with it.
  const int32_t i = GetPropNum(Cut255(id));
  return i < 0 ? nullptr : &FSettingList[i];
}

OleValue TBaseDriver::GetSettingValue(const std::u16string& id, bool defaultValue) {
  TSettingStruct* row = FindSetting(id);
  // An unknown ID yields an empty value rather than an error; the typed getters below convert that
  // empty value.
  if (!row) return OleValue();
  return defaultValue ? row->Default : row->Value;
}

bool TBaseDriver::GetSettingValueBool(const std::u16string& id) {
  return VariantToBool(GetSettingValue(id).get());
}
int32_t TBaseDriver::GetSettingValueInt(const std::u16string& id) {
  return VariantToInt(GetSettingValue(id).get());
}
int64_t TBaseDriver::GetSettingValueCurr(const std::u16string& id) {
  return VariantToCurrency(GetSettingValue(id).get());
}
double TBaseDriver::GetSettingValueDbl(const std::u16string& id) {
  return VariantToDouble(GetSettingValue(id).get());
}
std::u16string TBaseDriver::GetSettingValueStr(const std::u16string& id) {
  return VariantToText(GetSettingValue(id).get());
}
double TBaseDriver::GetSettingValueDate(const std::u16string& id) {
  const OleValue v = GetSettingValue(id);
  // A text value is parsed with TextToDate and throws ConversionError if it does not parse; any
  // other value is read as a double, which is how a VT_DATE value is held.
  if (v.type() == VT_BSTR) {
    double d = 0;
    if (!TextToDate(VariantToText(v.get()), &d))
      throw ConversionError(u"'" + VariantToText(v.get()) + u"' is not a valid date");
    return d;
  }
  return VariantToDouble(v.get());
}

bool TBaseDriver::GetSettingReadOnly(const std::u16string& id) {
  TSettingStruct* row = FindSetting(id);
  return row ? row->ReadOnly : false;
}

// An unknown ID is ignored. A value of the setting's type is stored as is; text is converted only
// when castToType is set; anything else is dropped and the old value stays.
void TBaseDriver::SetSettingValue(const std::u16string& id, const VARIANT& value, bool castToType) {
  TSettingStruct* row = FindSetting(id);
  if (!row) return;
  if (ValueFitsType(value, row->ValueType)) {
    row->Value = OleValue(value);
  } else if (castToType && value.vt == VT_BSTR) {
    row->Value = StrToSettingValue(VariantToText(value), row->ValueType);
  }
}

void TBaseDriver::SetAllSettingsDefault() {
  for (TSettingStruct& row : FSettingList) row.Value = row.Default;
}

// Replaces any earlier snapshot with the current values of the given IDs; an unknown ID is kept
// with an empty value.
void TBaseDriver::StoreSettings(const std::vector<std::u16string>& ids) {
  FBufSettings.clear();
  for (const std::u16string& id : ids) FBufSettings.push_back({id, GetSettingValue(id)});
}

// Writes the snapshot back, skipping IDs with no setting, then empties it, so a second call does
// nothing until StoreSettings runs again.
void TBaseDriver::RestoreSettings() {
  for (const TShortSettingStruct& s : FBufSettings)
    if (TSettingStruct* row = FindSetting(s.ID)) row->Value = s.Value;
  FBufSettings.clear();
}

// Creates the folder under the common application data folder on first use and throws InOutError
// if it cannot; one file per device ID.
std::u16string TBaseDriver::GetSettingsFileName() {
  const std::u16string folder = platform::CommonAppDataFolder() + u"a_emulpos83";
  if (!platform::FolderExists(folder) && !platform::CreateFolder(folder))
    throw InOutError(u"Cannot create the folder \"" + folder + u"\"");
  return folder + platform::kPathDelimiter + FDeviceID + u".sts";
}

void TBaseDriver::ReadSettings() {
  if (FPlatformVer != TPlatformVer::pv77) return;
  const std::u16string file = GetSettingsFileName();
  // A missing file leaves every setting at its current value.
  if (!platform::FileExists(file)) return;
  // Each setting is read as text from the SETTINGS section; a key absent from the file reads as
  // empty text, which becomes false for a Boolean setting. Text already fits a string setting, so
  // that value is stored without conversion.
  for (size_t i = 0; i < FSettingList.size(); ++i) {
    const std::u16string id = FSettingList[i].ID;
    const OleValue text = OleValue::Text(platform::IniRead(file, u"SETTINGS", id, u""));
    SetSettingValue(id, text.get(), true);
  }
}

void TBaseDriver::SaveSettings() {
  if (FPlatformVer != TPlatformVer::pv77) return;
  const std::u16string file = GetSettingsFileName();
  for (const TSettingStruct& row : FSettingList)
    platform::IniWrite(file, u"SETTINGS", row.ID, SettingValueToStr(row.Value.get()));
}

// This class has no device: the description is cleared and a fixed nonzero code is returned, so
// Enable() below leaves the driver disabled unless a derived class overrides this.
int32_t TBaseDriver::Enable(std::u16string* resultDescription) {
  if (resultDescription) resultDescription->clear();
  return 1003;
}

int32_t TBaseDriver::Enable() {
  std::u16string scratch;
  const int32_t code = Enable(&scratch);
  // Only a zero code counts as success.
  FEnabled = code == 0;
  return code;
}

void TBaseDriver::SetEnabled(bool value) {
  if (value) {
    FEnabled = Enable() == 0;
  } else {
    Disable();
    FEnabled = false;
  }
}

void TBaseDriver::SetDebugLogEnabled(bool value) {
  // Setting the same value again does nothing; only a change to on writes the log header. The flag
  // is set before BeginDebugLog because WriteDebugLog writes nothing while it is off.
  if (value == FDebugLogEnabled) return;
  FDebugLogEnabled = value;
  if (value) BeginDebugLog();
}

// The log sits beside the library module, one file per local day, named "Debug_yyyy.mm.dd.log".
std::u16string TBaseDriver::GetDebugLogFileName() {
  const DateTimeParts t = LocalNow();
  return platform::FolderOf(platform::ModulePath()) + platform::kPathDelimiter + u"Debug_" +
         Digits(t.year, 4) + u"." + Digits(t.month, 2) + u"." + Digits(t.day, 2) + u".log";
}

void TBaseDriver::WriteDebugLog(const std::u16string& caption, const std::u16string& msg,
                                bool onlyCaption) {
  if (!FDebugLogEnabled) return;
  const DateTimeParts t = LocalNow();
  // Each line is the local time to milliseconds, a tab and the caption, then, unless onlyCaption,
  // ": ", a tab and the message, ending in CR LF.
  std::u16string line = Digits(t.year, 4) + u"." + Digits(t.month, 2) + u"." + Digits(t.day, 2) +
                        u" " + Digits(t.hour, 2) + u":" + Digits(t.minute, 2) + u":" +
                        Digits(t.second, 2) + u"." + Digits(t.millisecond, 3) + u"\t" + caption;
  if (!onlyCaption) line += u": \t" + msg;
  line += u"\r\n";
  // The line is converted to the system ANSI code page and appended in binary mode; the file is
  // opened for each line and closed when the stream goes out of scope.
  const std::string bytes = platform::ToAnsi(line);
#if defined(_WIN32)
  std::ofstream file(platform::AsWide(GetDebugLogFileName()),
                     std::ios::binary | std::ios::app);
#else
  std::ofstream file(host::ToUtf8(GetDebugLogFileName()), std::ios::binary | std::ios::app);
#endif
  // Failure to open throws DriverError, so any caller of WriteDebugLog may see it while logging is
  // on.
  if (!file) throw DriverError(u"Cannot open file \"" + GetDebugLogFileName() + u"\"");
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TBaseDriver::BeginDebugLog() {
  // The header lists the module file name, its version and every setting's ID and value as
  // VariantToLogStr writes it.
  WriteDebugLog(std::u16string(40, u' ') + u"============Begin debug log=============", u"", true);
  const std::u16string path = platform::ModulePath();
  const size_t slash = path.find_last_of(u"\\/");
  WriteDebugLog(u"driver name.", slash == std::u16string::npos ? path : path.substr(slash + 1));
  const auto v = platform::FileVersion(u"");
  WriteDebugLog(u"driver ver.", Digits(v[0], 1) + u"." + Digits(v[1], 1) + u"." + Digits(v[3], 1));
  WriteDebugLog(u"----------------Settings----------------", u"", true);
  for (const TSettingStruct& row : FSettingList) WriteDebugLog(row.ID, VariantToLogStr(row.Value.get()));
  WriteDebugLog(std::u16string(40, u'-'), u"", true);
}

void TBaseDriver::StoreFocus() { platform::StoreFocus(&FWindows); }
void TBaseDriver::RestoreFocus() { platform::RestoreFocus(&FWindows); }

OleValue TBaseDriver::GetParam(SAFEARRAY* paParams, LONG i) {
  OleValue v;
  if (paParams == nullptr) return v;
  LONG index = i;
  // With no array, or when the element cannot be read, the result is an empty variant; VariantInit
  // resets anything a failed read left.
  if (FAILED(SafeArrayGetElement(paParams, &index, v.put()))) VariantInit(v.put());
  return v;
}

void TBaseDriver::SetParamVar(SAFEARRAY* paParams, LONG i, const VARIANT& value) {
  if (paParams == nullptr) return;
  LONG index = i;
  // The result of the put is ignored, so a bad index leaves the array unchanged.
  SafeArrayPutElement(paParams, &index, const_cast<VARIANT*>(&value));
}

void TBaseDriver::SetParamStr(SAFEARRAY* paParams, LONG i, const std::u16string& text) {
  SetParamVar(paParams, i, OleValue::Text(text).get());
}
void TBaseDriver::SetParamInt(SAFEARRAY* paParams, LONG i, int32_t value) {
  SetParamVar(paParams, i, OleValue::Int(value).get());
}
void TBaseDriver::SetParamDbl(SAFEARRAY* paParams, LONG i, double value) {
  SetParamVar(paParams, i, OleValue::Double(value).get());
}

// Does nothing without a result place; VariantClear releases the old contents before the boolean
// is written.
void TBaseDriver::SetResultBool(VARIANT* result, bool value) {
  if (!result) return;
  VariantClear(result);
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

bool ValueFitsType(const VARIANT& value, TDataType type) {
  const VARTYPE vt = value.vt;
  switch (type) {
    case TDataType::dtNumber:
      // A number setting accepts every integer, floating and currency type and also VT_BOOL.
      return vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL || vt == VT_I1 || vt == VT_UI1 ||
             vt == VT_UI2 || vt == VT_UI4 || vt == VT_I8 || vt == VT_UI8 || vt == VT_INT ||
             vt == VT_UINT || vt == VT_R4 || vt == VT_R8 || vt == VT_CY;
    case TDataType::dtString: return vt == VT_BSTR;
    case TDataType::dtDateTime: return vt == VT_DATE;
    case TDataType::dtBoolean: return vt == VT_BOOL;
  }
  return false;
}

OleValue StrToSettingValue(const std::u16string& text, TDataType type) {
  switch (type) {
    case TDataType::dtNumber: {
      // Text containing a point or comma is parsed as a double with the locale's decimal
      // separator, so "1,5" gives 1.5 where the separator is a comma; text that does not parse
      // becomes 0.
      if (text.find(u'.') != std::u16string::npos || text.find(u',') != std::u16string::npos) {
        double d = 0;
        if (!ParseNumber(text, SystemLocaleFormat().decimalSeparator, &d)) d = 0;
        return OleValue::Double(d);
      }
      int64_t i = 0;
      // Other text is an integer; text that does not parse, or lies outside the int32 range,
      // becomes 0.
      if (!ParseInteger(text, &i) || i < INT32_MIN || i > INT32_MAX) i = 0;
      return OleValue::Int(static_cast<int32_t>(i));
    }
    case TDataType::dtString: {
      std::u16string out;
      for (size_t i = 0; i < text.size(); ++i) {
        // Backslash followed by n becomes CR LF, undoing EscapeLines; any other backslash is kept.
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
          out += u"\r\n";
          ++i;
        } else {
          out += text[i];
        }
      }
      return OleValue::Text(out);
    }
    case TDataType::dtDateTime: {
      double d = 0;
      // Text that TextToDate rejects throws ConversionError instead of falling back to a default.
      if (!TextToDate(text, &d)) throw ConversionError(u"'" + text + u"' is not a valid date and time");
      OleValue v;
      v.put()->vt = VT_DATE;
      v.put()->date = d;
      return v;
    }
    // Only the exact text "True" gives true; any other text, including "true" or empty text, gives
    // false.
    case TDataType::dtBoolean: return OleValue::Bool(text == u"True");
  }
  return OleValue::Text(text);
}

std::u16string SettingValueToStr(const VARIANT& value) {
  // Booleans and dates are written in the forms StrToSettingValue reads back: "True"/"False" and
  // the locale date text.
  if (value.vt == VT_BOOL) return value.boolVal ? u"True" : u"False";
  if (value.vt == VT_DATE) return DateToText(value.date);
  return EscapeLines(VariantToText(value));
}

// The declared size makes extra initializers a compile error; the list holds 26 names to match
// kEquipmentTypeCount.
const char16_t* const kEquipmentTypeNames[kEquipmentTypeCount] = {
    u"Scanner",          u"FiscalPrinter",     u"AcquiringTerminal",
    u"DataCollectionTerminal", u"LineDisplay", u"CardReader",
    u"Scale",            u"ServicePrinter",    u"AccessController",
    u"POS",              u"LabelPrinter",      u"BiometricReader",
    u"ElectronicLocks",  u"SMSCommunicator",   u"EventLogger",
    u"TimePhasedServicesController", u"CustomerFeedbackTerminal", u"BillValidator",
    u"CoffeeMachine",    u"ScaleOffline",      u"ServiceTerminal",
    u"BloodPressureMonitor", u"AlcoTester",    u"VideoCamera",
    u"LoyaltySystem",    u"KKT online",
};

namespace {

// One element of an array as a variant of the element's type. The element is
// fetched into storage of its own size (cbElements), then placed where a
// variant of that type holds its value: a DECIMAL fills the variant's first
// 16 bytes, every other type the 8-byte value part. An element that fits
// neither (a record) is left out as empty.
OleValue ArrayElement(SAFEARRAY* array, VARTYPE elementType, LONG* indices) {
  OleValue element;
  // Variant elements are read straight into the result.
  if (elementType == VT_VARIANT) {
    SafeArrayGetElement(array, indices, element.put());
    return element;
  }
  const size_t size = array->cbElements;
  const bool decimal = elementType == kVarDecimal && size == 16;
  if (!decimal && size > sizeof(element.get().llVal)) return element;
  std::vector<unsigned char> storage(size);
  if (FAILED(SafeArrayGetElement(array, indices, storage.data()))) return element;
  VARIANT* v = element.put();
  // The variant type is set after the copy because a DECIMAL copy overwrites the variant's first
  // bytes, where vt lies.
  std::memcpy(decimal ? static_cast<void*>(v) : static_cast<void*>(&v->llVal), storage.data(), size);
  v->vt = elementType;
  return element;
}

// The elements of one dimension of an array (and, inside, of the next ones).
std::u16string DimensionToLogStr(SAFEARRAY* array, VARTYPE elementType, unsigned dimension,
                                 std::vector<LONG>* indices) {
  // If a bound cannot be read, lower 0 and upper -1 make the loop empty and the dimension logs as
  // "()".
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, dimension, &lower);
  SafeArrayGetUBound(array, dimension, &upper);
  std::u16string out = u"(";
  for (LONG i = lower; i <= upper; ++i) {
    if (i > lower) out += u"; ";
    (*indices)[dimension - 1] = i;
    // Every dimension but the last recurses, so a 2 by 2 array of a, b, c, d logs as "((a; b); (c;
    // d))".
    if (dimension < indices->size()) {
      out += DimensionToLogStr(array, elementType, dimension + 1, indices);
      continue;
    }
    out += VariantToLogStr(ArrayElement(array, elementType, indices->data()).get());
  }
  return out + u")";
}

}  // namespace

std::u16string VarArrayToLogStr(const VARIANT& value) {
  // The array pointer is the variant's pointer member (parray on Windows).
  const bool byRef = (value.vt & VT_BYREF) != 0;
  SAFEARRAY* array = byRef ? (value.byref ? *static_cast<SAFEARRAY**>(value.byref) : nullptr)
                           : static_cast<SAFEARRAY*>(value.byref);
  // A value that is not an array, a null array or an array with no dimensions logs as "[]".
  if (!(value.vt & VT_ARRAY) || array == nullptr || array->cDims == 0) return u"[]";
  std::vector<LONG> indices(array->cDims, 0);
  // Removing the array and by-reference flags leaves the element type.
  const VARTYPE elementType = value.vt & ~(VT_ARRAY | VT_BYREF);
  return u"[" + DimensionToLogStr(array, elementType, 1, &indices) + u"]";
}

std::u16string VariantToLogStr(const VARIANT& value) {
  if (value.vt & VT_ARRAY) return VarArrayToLogStr(value);
  switch (value.vt) {
    case VT_EMPTY: return u"EMPTY";
    case VT_NULL: return u"NULL";
    // Plain numbers and booleans log as VariantToText writes them, without quotes.
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case kVarDecimal: case VT_BOOL:
      return VariantToText(value);
    case VT_DATE: return DateToText(value.date);
    case VT_BSTR: return u"'" + EscapeLines(VariantToText(value)) + u"'";
    case VT_DISPATCH: {
      char buf[24];
      // An object logs as "$" and the low 32 bits of its pointer in eight hex digits.
      std::snprintf(buf, sizeof buf, "$%08llX",
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value.pdispVal)) & 0xFFFFFFFFull);
      return host::FromUtf8(buf);
    }
    // A byte logs as the single character with that code.
    case VT_UI1: return std::u16string(1, static_cast<char16_t>(value.bVal));
    case VT_VARIANT | VT_BYREF: return VariantToText(value);  // a variant inside a variant
    case kVarAnsiText:
      // ANSI text is converted to the platform's text and quoted like a string; a null pointer
      // logs as "''".
      return u"'" + EscapeLines(value.byref ? platform::FromAnsi(static_cast<const char*>(value.byref)) : u"") + u"'";
    default: return u"";
  }
}

std::u16string GetFileVersionStr(const std::u16string& file) {
  const auto v = platform::FileVersion(file);
  char buf[64];
  // Writes all four version parts joined by points.
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return host::FromUtf8(buf);
}

}  // namespace emulator
