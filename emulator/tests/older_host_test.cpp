// The emulator under the older host generation. This program's file name
// begins with "zemvov7", which is how the emulator recognises that host:
// three more method rows, integer Booleans from CallAsFunc and a settings
// file per device.
#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>

#include "button_presser.h"
#include "com_component.h"
#include "com_support.h"

namespace emulator::testing {
namespace {

// Tests an add-in emulator through an AddIn wrapper: method names and indices, Boolean results
// turned into integers by CallAsFunc, and the settings file kept per device under the common
// application data folder. Each test makes its own AddIn and calls Init before anything else. The
// settings tests call SetDeviceID before saving or reading, and delete the files and folders they
// create. The COM environment is registered during static initialization, so gtest sets it up
// before any test runs, and the last test loads the built DLL through hostcli.
const ::testing::Environment* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Gives the settings path for a device, e.g. "probe" becomes <common app
// data>\a_emulpos83\probe.sts; the result of SHGetFolderPathW is not checked, so on failure the
// path starts with the backslash.
std::wstring SettingsFile(const std::wstring& device) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path);
  return std::wstring(path) + L"\\a_emulpos83\\" + device + L".sts";
}

// Binary mode keeps CR LF untranslated; a missing file yields an empty string.
std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OlderHost, HasTheThreeExtraRows) {
  AddIn a;
  a.Init();
  // Expected names of rows 0 to 5, asked for with the second argument 0.
  const char* rows[] = {"ShowSettingsDlg", "GetVersion", "ReadSettings", "SaveSettings", "SetDeviceID",
                        "ПолучитьОписание"};
  for (LONG i = 0; i < 6; ++i) {
    BSTR name = nullptr;
    ASSERT_EQ(a.ext()->GetMethodName(i, 0, &name), S_OK);
    EXPECT_EQ(host::ToUtf8(emulator::platform::FromWide(name)), rows[i]);
    SysFreeString(name);
  }
  // The Russian name resolves to the same row as SetDeviceID.
  EXPECT_EQ(a.Find(u"УстановитьИдентификаторУстройства"), 4);
  EXPECT_EQ(a.Find(u"PayByPaymentCard"), 14);
  LONG n = 0;
  a.ext()->GetNMethods(&n);
  EXPECT_EQ(n, 23);
}

TEST(OlderHost, BooleanResultsBecomeIntegersInCallAsFuncOnly) {
  AddIn a;
  a.Init();
  // Seven empty parameters; the true result arrives as VT_I4 1, while the parameter at index 4
  // stays VT_BOOL.
  Outcome d = a.Call(u"GetDescription", std::vector<OleValue>(7));
  EXPECT_EQ(d.result.type(), VT_I4);
  EXPECT_EQ(d.result.get().lVal, 1);
  EXPECT_EQ(d.params[4].type(), VT_BOOL);  // parameters keep their types
  // A false result becomes 0, while text and integer results keep their types.
  Outcome slip = a.Call(u"PrintSlipOnTerminal", {});
  EXPECT_EQ(slip.result.type(), VT_I4);
  EXPECT_EQ(slip.result.get().lVal, 0);
  Outcome version = a.Call(u"GetVersion", {});
  EXPECT_EQ(version.result.type(), VT_BSTR);
  Outcome err = a.Call(u"GetLastError", {OleValue()});
  EXPECT_EQ(err.result.type(), VT_I4);
}

TEST(OlderHost, SettingsFileKeepsTheValuesOfEachDevice) {
  AddIn a;
  a.Init();
  const std::wstring file = SettingsFile(L"probe");
  // Deleting first means the checks below see only what this save wrote.
  DeleteFileW(file.c_str());
  Outcome id = a.Call(u"SetDeviceID", {OleValue::Text(u"probe")});
  EXPECT_EQ(id.result.type(), VT_EMPTY);  // the result place is left alone
  a.Set(u"LineLen", OleValue::Int(32));
  a.Set(u"UseDialogs", OleValue::Bool(true));
  // The line break is expected to be stored as a backslash followed by n; JournalEnabled=True
  // appears although it is never set.
  a.Set(u"CurrencyCode", OleValue::Text(u"line\r\nbreak"));
  a.Call(u"ЗаписатьНастройки", {});
  const std::string text = ReadAll(file);
  for (const char* part : {"[SETTINGS]", "LineLen=32", "UseDialogs=True", "JournalEnabled=True",
                           "CurrencyCode=line\\nbreak"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  // A file without the key of a Boolean setting reads it as false.
  WritePrivateProfileStringW(L"SETTINGS", L"UseDialogs", nullptr, file.c_str());
  // The file is edited directly, then read back through the Russian name of ReadSettings.
  WritePrivateProfileStringW(L"SETTINGS", L"LineLen", L"40", file.c_str());
  a.Call(u"СчитатьНастройки", {});
  OleValue value;
  // Going by the values checked, property 2 holds UseDialogs, 1 holds LineLen and 0 holds
  // CurrencyCode.
  a.ext()->GetPropVal(2, value.put());
  EXPECT_EQ(value.type(), VT_BOOL);
  EXPECT_FALSE(value.get().boolVal);
  a.ext()->GetPropVal(1, value.put());
  EXPECT_EQ(value.type(), VT_I4);
  EXPECT_EQ(value.get().lVal, 40);
  // A text setting takes the stored text as it stands.
  a.ext()->GetPropVal(0, value.put());
  EXPECT_EQ(TextOf(value), "line\\nbreak");

  // Another device has its own file.
  a.Call(u"SetDeviceID", {OleValue::Text(u"other")});
  // The file is removed after switching devices, so the read finds nothing and LineLen keeps 40.
  DeleteFileW(SettingsFile(L"other").c_str());
  a.Call(u"ReadSettings", {});
  a.ext()->GetPropVal(1, value.put());
  EXPECT_EQ(value.get().lVal, 40);  // no file: nothing read
  DeleteFileW(file.c_str());
}

TEST(OlderHost, ASettingsFileThatCannotBeWrittenIsAFailure) {
  AddIn a;
  a.Init();
  // The settings file's path is taken by a folder.
  const std::wstring file = SettingsFile(L"taken");
  // A folder at the file's path makes the write fail.
  CreateDirectoryW(file.c_str(), nullptr);
  a.Call(u"SetDeviceID", {OleValue::Text(u"taken")});
  auto presser = hostcli::MakeButtonPresser();
  // Armed before the call so the error box titled a_emulpos83 is caught and closed with OK; Disarm
  // returns what it saw.
  presser->Arm("OK", "a_emulpos83");
  Outcome o = a.Call(u"ЗаписатьНастройки", {});
  const auto seen = presser->Disarm();
  RemoveDirectoryW(file.c_str());
  EXPECT_EQ(o.hr, 1);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_FALSE(seen[0].texts.empty());
  const std::string box = seen[0].texts.back();
  // rfind with position 0 checks that the text starts with this prefix.
  EXPECT_EQ(box.rfind("EXCEPTION\r\nMethod: SaveSettings\r\nMessage: Cannot write the file", 0), 0u) << box;
  EXPECT_NE(box.find("taken.sts"), std::string::npos) << box;
}

TEST(OlderHost, ThroughTheHostStandIn) {
  std::string error;
  const std::string folder = hostcli::ExecutableFolder();
  // Loads the DLL next to the test executable by its ProgID.
  auto c = hostcli::OpenComComponent(folder + "a_emulpos83.dll", u"AddIn.a_emulpos83", &error);
  ASSERT_NE(c, nullptr) << error;
  ASSERT_TRUE(c->Init());
  EXPECT_EQ(c->Info(), "2000");
  hostcli::CallOutcome o = c->Call(u"ПолучитьОписание", std::vector<hostcli::Value>(7));
  EXPECT_TRUE(o.called);
  EXPECT_EQ(o.result.kind, hostcli::Value::Kind::Integer);
  EXPECT_EQ(o.result.integer, 1);
  c->Done();
}

}  // namespace
}  // namespace emulator::testing
