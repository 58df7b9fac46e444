// The gateway driver reached as the host reaches it (stand-in host), with
// the holvexssl.dll stand-in answering: the component's surface, settings,
// module discovery under C:\VZT, the operations and the service actions
// that show no window. Windows and Russian texts: gateway_ru_test.cpp.
#include <windows.h>

#include <cstring>
#include <fstream>

#include "acquiring_contract.h"
#include "gateway_fixture.h"
#include "slot_call.h"

namespace gateway_test {
namespace {

const std::u16string kMissingWarning =
    u"ВНИМАНИЕ!!! Авторизационный модуль Миравелбанка не установлен, либо установлен не "
    u"правильно!!! \n  Установка должна быть произведена в каталог C:\\VZT.";
const std::u16string kHead =
    u"Данный драйвер предоставляет API авторизационного модуля Миравелбанка (АО)\n";

std::string ResultLine(int fields, const std::string& card = "CARD", const std::string& receipt = "RCPT",
                       const std::string& code = "AUTH", const std::string& rrn = "RRN1",
                       const std::string& field23 = "0") {
  std::string line;
  for (int i = 0; i < fields; ++i) {
    std::string f = "f" + std::to_string(i);
    if (i == 4) f = card;
    if (i == 11) f = receipt;
    if (i == 16) f = code;
    if (i == 17) f = rrn;
    if (i == 23) f = field23;
    line += (i ? "," : "") + f;
  }
  return line;
}

bool IsSixDigits(const std::string& s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// ---------------------------------------------------------------- surface

TEST_F(GatewayTest, ExportsCreateForAnyClassName) {
  hostcli::NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(BinFolder() + "HolvexNativeAPIZemvo.dll", &error)) << error;
  const HostChar* names = library.GetClassNames();
  EXPECT_EQ(std::u16string(names), u"CHolvexNative");
  EXPECT_EQ(library.GetClassNames(), names);  // built once
  for (const char16_t* name : {u"CHolvexNative", u"", u"Anything"}) {
    IComponentBase* component = nullptr;
    EXPECT_NE(library.GetClassObject(name, &component), 0);
    ASSERT_NE(component, nullptr);
    IComponentBase* again = component;
    EXPECT_EQ(library.GetClassObject(name, &again), 0);  // already set: nothing made
    EXPECT_EQ(again, component);
    EXPECT_EQ(library.DestroyObject(&component), 0);
    EXPECT_EQ(component, nullptr);
  }
  IComponentBase* none = nullptr;
  EXPECT_EQ(library.DestroyObject(&none), -1);
}

TEST_F(GatewayTest, NamesPropertiesAndCounts) {
  Create();
  EXPECT_EQ(component_->Info(), "2000");
  EXPECT_EQ(component_->ExtensionName(), u"MiravelHolvexNativeAPIZemvo");
  EXPECT_EQ(component_->PropCount(), 6);
  EXPECT_EQ(component_->FindProp(u"ФайлБибилиотеки"), 0);
  EXPECT_EQ(component_->FindProp(u"dllfilename"), -1);
  EXPECT_EQ(component_->FindProp(u"КоличествоСлипЧеков"), 5);
  EXPECT_EQ(component_->PropName(4, 1), u"НомерККМВТочкеОбслуживания");
  EXPECT_EQ(component_->MethodCount(), 19);
  for (int i = 0; i < host::kContractMethodCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(component_->FindMethod(host::kContractMethods[i].russianName), i);
    EXPECT_EQ(component_->FindMethod(host::kContractMethods[i].englishName), i);
    EXPECT_EQ(component_->ParamCount(i), host::kContractMethods[i].paramCount);
    EXPECT_TRUE(component_->HasRetVal(i));
  }
  EXPECT_EQ(component_->ParamCount(19), 0);
  EXPECT_FALSE(component_->HasRetVal(19));
  EXPECT_EQ(component_->MethodName(9, 1), u"ВыполнитьДополнительноеДействие");
}

TEST_F(GatewayTest, CallFrameChecksTheParameterArray) {
  Create();
  IComponentBase* raw = component_->raw();
  auto* extender = static_cast<ILanguageExtenderBase*>(raw);
  HostVariant result{};
  // GetVersion and PrintSlipOnTerminal run without parameters.
  EXPECT_TRUE(extender->CallAsFunc(host::kGetVersion, &result, nullptr, 0));
  EXPECT_EQ(host::WideTextOf(result), u"1.0.3.5");
  component_->memory().FreeBlock(reinterpret_cast<void**>(&result.wideText.text));
  EXPECT_TRUE(extender->CallAsFunc(host::kPrintSlipOnTerminal, &result, nullptr, 0));
  EXPECT_EQ(result.vt, VariantBool);
  EXPECT_FALSE(result.boolValue);
  HostVariant params[7]{};
  EXPECT_FALSE(extender->CallAsFunc(host::kGetLastError, &result, params, 0));
  EXPECT_FALSE(extender->CallAsFunc(host::kGetLastError, &result, nullptr, 1));
  // Fewer parameters than the method has: refused, nothing read or written.
  EXPECT_FALSE(extender->CallAsFunc(host::kPayByPaymentCard, &result, params, 3));
  EXPECT_FALSE(extender->CallAsFunc(19, &result, params, 7));
  EXPECT_TRUE(extender->CallAsProc(host::kOpen, params, 1));
  HostVariant def{};
  def.vt = VariantInt32;
  EXPECT_TRUE(extender->GetParamDefValue(3, 9, &def));
  EXPECT_EQ(def.vt, VariantEmpty);
  EXPECT_FALSE(extender->GetParamDefValue(19, 0, &def));
}

TEST_F(GatewayTest, FirstErrorIs480AndEmpty) {
  Create();
  std::u16string text = u"x";
  EXPECT_EQ(LastError(&text), 480);
  EXPECT_EQ(text, u"");
}

TEST_F(GatewayTest, PropertiesTakeTheirTypesOnly) {
  Create();
  Value v;
  EXPECT_FALSE(component_->SetPropVal(4, Value::Float(5)));
  EXPECT_TRUE(component_->SetPropVal(4, Value::Int(7)));
  ASSERT_TRUE(component_->GetPropVal(4, &v));
  EXPECT_EQ(v.integer, 7);
  EXPECT_FALSE(component_->SetPropVal(0, Value::Int(1)));
  EXPECT_TRUE(component_->SetPropVal(1, Value::Text(u"C:\\x.cfg")));
  ASSERT_TRUE(component_->GetPropVal(1, &v));
  EXPECT_EQ(v.text, u"C:\\x.cfg");
  EXPECT_FALSE(component_->SetPropVal(6, Value::Int(1)));
  EXPECT_TRUE(component_->IsPropWritable(5));
  EXPECT_FALSE(component_->IsPropReadable(6));
}

TEST_F(GatewayTest, SetParameterKeysAndNumbers) {
  Create();
  struct Row { const char16_t* key; Value value; long prop; int64_t expected; };
  const Row rows[] = {
      {u"EcrNumber", Value::Int(150), 4, 150},  // no range test here
      {u"НомерККМВТочкеОбслуживания", Value::Int(3), 4, 3},
      {u"Protocol", Value::Float(14), 2, 14},    // a number as the form sends it
      {u"CountSlip", Value::Text(u"3"), 5, 3},   // or as a text
      {u"ПараметрОтмены", Value::Int(1), 3, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(hostcli::ToUtf8(r.key));
    EXPECT_TRUE(Set(r.key, r.value));
    Value v;
    ASSERT_TRUE(component_->GetPropVal(r.prop, &v));
    EXPECT_EQ(v.integer, r.expected);
  }
  EXPECT_TRUE(Set(u"ФайлБибилиотеки", Value::Text(u"C:\\m\\holvexssl.dll")));
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"C:\\m\\holvexssl.dll");

  const CallOutcome r = Call(u"SetParameter", {Value::Text(u"DllVersion"), Value::Text(u"1")});
  EXPECT_TRUE(r.called);
  EXPECT_FALSE(r.result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 483);
  EXPECT_EQ(text, u"483: Параметр DllVersion не существует. Проверьте его наименование");
  // A later success leaves the error in place.
  EXPECT_TRUE(Set(u"EcrNumber", Value::Int(1)));
  EXPECT_EQ(LastError(), 483);
}

TEST_F(GatewayTest, ErrorTextIsCutAt255Characters) {
  Create();
  const std::u16string name(300, u'Ж');
  EXPECT_FALSE(Set(name, Value::Int(1)));
  std::u16string text;
  EXPECT_EQ(LastError(&text), 483);
  const std::u16string full = u"483: Параметр " + name + u" не существует. Проверьте его наименование";
  EXPECT_EQ(text, full.substr(0, 255));
}

// -------------------------------------------------------------- discovery

TEST_F(GatewayTest, NoModuleInstalled) {
  Create();
  const CallOutcome d = Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""),
                                                  Value::Int(0), Value::Bool(false), Value::Bool(false),
                                                  Value::Text(u"")});
  ASSERT_TRUE(d.called);
  EXPECT_FALSE(d.result.boolean);
  EXPECT_EQ(d.params[0].text, u"HolvexNativeAPI For Zemvo");
  EXPECT_EQ(d.params[1].text, kMissingWarning);
  EXPECT_EQ(d.params[2].text, u"ЭквайринговыйТерминал");
  EXPECT_EQ(d.params[3].integer, 1005);
  EXPECT_TRUE(d.params[4].boolean);
  EXPECT_FALSE(d.params[5].boolean);
  EXPECT_EQ(d.params[6].text, u"");
  const CallOutcome p = Call(u"GetParameters", {Value::Text(u"")});
  EXPECT_TRUE(p.result.boolean);
  const std::u16string& xml = p.params[0].text;
  for (const char16_t* name : {u"DllFileName", u"CfgFileName", u"DllVersion"}) {
    SCOPED_TRACE(hostcli::ToUtf8(name));
    const size_t at = xml.find(u"Name=\"" + std::u16string(name) + u"\"");
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(xml.find(u"DefaultValue=\"", at), xml.find(u"DefaultValue=\"\"", at));
  }
}

TEST_F(GatewayTest, FindsTheModuleInASubfolderAndItsConfigBelow) {
  Install("C:\\VZT\\(old)\\Holvex", "C:\\VZT\\(old)\\Holvex\\conf\\deep");
  Create();
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));  // found when the component was made
  EXPECT_EQ(v.text, u"C:\\VZT\\(old)\\Holvex\\holvexssl.dll");
  ASSERT_TRUE(component_->GetPropVal(1, &v));
  EXPECT_EQ(v.text, u"C:\\VZT\\(old)\\Holvex\\conf\\deep\\holvex.cfg");
  const CallOutcome d = Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""),
                                                  Value::Int(0), Value::Bool(false), Value::Bool(false),
                                                  Value::Text(u"")});
  EXPECT_TRUE(d.result.boolean);
  EXPECT_TRUE(d.params[5].boolean);
  EXPECT_EQ(d.params[1].text, kHead);
  const CallOutcome p = Call(u"GetParameters", {Value::Text(u"")});
  EXPECT_NE(p.params[0].text.find(u"DefaultValue=\"C:\\VZT\\(old)\\Holvex\\holvexssl.dll\""),
            std::u16string::npos);
  EXPECT_NE(p.params[0].text.find(u"DefaultValue=\"3.5.3.0\""), std::u16string::npos);
  // Loaded only to read the version, and unloaded again.
  EXPECT_TRUE(LogHas("hxGetVersion", "3050300"));
  EXPECT_EQ(Log().back()[0], "unload");
}

TEST_F(GatewayTest, NameMatchIsCaseSensitiveAndTheFirstListedMatchWins) {
  MakeFolders("C:\\VZT\\a");
  ASSERT_TRUE(CopyFileTo(StandInPath(), "C:\\VZT\\a\\HOLVEXSSL.DLL"));
  ASSERT_TRUE(CopyFileTo(ConfigPath(), "C:\\VZT\\a\\holvex.cfg"));
  Install("C:\\VZT\\b", "C:\\VZT\\b");
  Install("C:\\VZT\\c", "C:\\VZT\\c");
  // The driver takes whichever of b and c the listing gives first.
  std::string first;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA("C:\\VZT\\*", &entry);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    if (first.empty() && (std::strcmp(entry.cFileName, "b") == 0 || std::strcmp(entry.cFileName, "c") == 0))
      first = entry.cFileName;
  } while (FindNextFileA(h, &entry));
  FindClose(h);
  Create();
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"C:\\VZT\\" + hostcli::FromUtf8(first) + u"\\holvexssl.dll");
}

TEST_F(GatewayTest, ModuleWithoutConfigIsNotFound) {
  Install("C:\\VZT\\m", "");
  Create();
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"");
}

TEST_F(GatewayTest, OutdatedModuleWarning) {
  Install("C:\\VZT\\m", "C:\\VZT\\m");
  Create();
  struct Row { const char* version; bool warned; };
  for (const Row& r : {Row{"3050299", true}, Row{"3050300", false}, Row{"4000000", false}}) {
    SCOPED_TRACE(r.version);
    Scenario(std::string("version=") + r.version + "\nversion_text=3.5.2.99 beta\n");
    const CallOutcome d = Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""),
                                                    Value::Int(0), Value::Bool(false), Value::Bool(false),
                                                    Value::Text(u"")});
    EXPECT_TRUE(d.result.boolean);
    const std::u16string warning =
        u"ВНИМАНИЕ!!! Уставновленный авторизационный модуль holvexssl.dll версии 3.5.2.99 beta "
        u"устарел и может работать не правильно!  \nОбратитесь к техническим специалистам "
        u"Миравелбанка для его обновления.";
    EXPECT_EQ(d.params[1].text, r.warned ? kHead + warning : kHead);
  }
}

TEST_F(GatewayTest, ModuleThatDoesNotLoadLeavesItsError) {
  MakeFolders("C:\\VZT\\bad");
  std::ofstream("C:\\VZT\\bad\\holvexssl.dll") << "not a library";
  std::ofstream("C:\\VZT\\bad\\holvex.cfg") << "x";
  Create();
  std::u16string text;
  EXPECT_EQ(LastError(&text), 481);
  EXPECT_EQ(text, u"481: Ошибка при подключении библиотеки C:\\VZT\\bad\\holvexssl.dll");
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"");
}

// Starts a Unix command from inside Wine (Wine starts Unix programs too,
// without a handle to wait on), then waits until `done` holds.
template <typename Done>
bool RunUnix(std::string command, Done done) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  for (int i = 0; i < 100; ++i, Sleep(50))
    if (done()) return true;
  return false;
}

TEST_F(GatewayTest, DriveDIsSearchedWhenCHasNone) {
  // Wine maps drive letters through $WINEPREFIX/dosdevices: the test links
  // d: to a folder of C: for its own length. Elsewhere it skips.
  char prefix[MAX_PATH] = {};
  if (GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH) == 0)
    GTEST_SKIP() << "not under Wine: D: cannot be arranged";
  if (GetFileAttributesA("D:\\") != INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "D: already exists in this Wine prefix";
  const std::string link = std::string(prefix) + "/dosdevices/d:";
  MakeFolders("C:\\gateway-drive-d\\VZT\\x\\y");
  installed_.push_back("C:\\gateway-drive-d");
  ASSERT_TRUE(CopyFileTo(StandInPath(), "C:\\gateway-drive-d\\VZT\\x\\y\\holvexssl.dll"));
  ASSERT_TRUE(CopyFileTo(ConfigPath(), "C:\\gateway-drive-d\\VZT\\x\\y\\holvex.cfg"));
  auto mapped = [] {
    return GetFileAttributesA("D:\\VZT\\x\\y\\holvexssl.dll") != INVALID_FILE_ATTRIBUTES;
  };
  struct Unlink {
    std::string link;
    ~Unlink() {
      RunUnix("/bin/rm -f " + link, [] { return GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES; });
    }
  } unlink{link};
  if (!RunUnix("/bin/ln -s ../drive_c/gateway-drive-d " + link, mapped))
    GTEST_SKIP() << "D: cannot be mapped here";

  Create();
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"D:\\VZT\\x\\y\\holvexssl.dll");
  ASSERT_TRUE(component_->GetPropVal(1, &v));
  EXPECT_EQ(v.text, u"D:\\VZT\\x\\y\\holvex.cfg");
  // With the module on C: as well, C: wins.
  Install("C:\\VZT\\c", "C:\\VZT\\c");
  Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""), Value::Int(0),
                           Value::Bool(false), Value::Bool(false), Value::Text(u"")});
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"C:\\VZT\\c\\holvexssl.dll");
}

}  // namespace
}  // namespace gateway_test
