// The gateway driver reached as the host reaches it (stand-in host), with
// the holvexssl.dll stand-in answering: the component's surface, settings,
// module discovery under C:\VZT, the operations and the service actions
// that show no window. Windows and Russian texts: gateway_ru_test.cpp.
#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "acquiring_contract.h"
#include "gateway_fixture.h"
#include "connection.h"
#include "host_fp_state.h"
#include "memory_manager.h"
#include "paths.h"
#include "slot_call.h"
#include "paths.h"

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

// Records for CallRecords: texts point at the caller's storage.
HostVariant Narrow(const char* text) {
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = VariantNarrowText;
  v.narrowText.text = const_cast<char*>(text);
  v.narrowText.length = static_cast<uint32_t>(std::strlen(text));
  return v;
}
HostVariant Wide(const char16_t* text, size_t length) {
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = VariantWideText;
  v.wideText.text = const_cast<HostChar*>(text);
  v.wideText.length = static_cast<uint32_t>(length);
  return v;
}
HostVariant Wide(const char16_t* text) { return Wide(text, std::char_traits<char16_t>::length(text)); }
HostVariant Float(double value) {
  HostVariant v;
  host::SetFloat64(&v, value);
  return v;
}
HostVariant Int64(int64_t value) {
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = VariantInt64;
  v.int64Value = value;
  return v;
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

// Operations called by table index through raw function pointers, as a
// separately compiled host calls them: a shifted slot fails here.
TEST_F(GatewayTest, OperationsAtTheirSlots) {
  hostcli::NativeLibrary library;
  std::string error;
  ASSERT_TRUE(library.Load(BinFolder() + "HolvexNativeAPIZemvo.dll", &error)) << error;
  IComponentBase* component = nullptr;
  library.GetClassObject(u"CHolvexNative", &component);
  ASSERT_NE(component, nullptr);
  hostcli::TrackingMemoryManager memory;
  hostcli::RecordingConnection connection;
  using hostcli::CallSlot;
  using hostcli::Slot;
  const void* initDone = static_cast<IInitDoneBase*>(component);
  const void* extender = static_cast<ILanguageExtenderBase*>(component);
  const void* locale = static_cast<LocaleBase*>(component);
  EXPECT_FALSE((CallSlot<bool, IAddInDefBase*>(initDone, Slot(1), nullptr)));
  EXPECT_TRUE((CallSlot<bool, IMemoryManager*>(initDone, Slot(2), &memory)));
  EXPECT_TRUE((CallSlot<bool, IAddInDefBase*>(initDone, Slot(1), &connection)));
  EXPECT_EQ((CallSlot<HostLong>(initDone, Slot(3))), 2000);
  EXPECT_EQ((CallSlot<HostLong>(extender, Slot(2))), 6);
  EXPECT_EQ((CallSlot<HostLong, const HostChar*>(extender, Slot(3), u"КоличествоСлипЧеков")), 5);
  HostVariant v{};
  host::SetInt32(&v, 42);
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*>(extender, Slot(6), 3, &v)));
  host::SetEmpty(&v);
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*>(extender, Slot(5), 3, &v)));
  EXPECT_EQ(v.int32Value, 42);
  EXPECT_EQ((CallSlot<HostLong>(extender, Slot(9))), 19);
  EXPECT_EQ((CallSlot<HostLong, const HostChar*>(extender, Slot(10), u"ИтогиДняПоКартам")), 17);
  EXPECT_EQ((CallSlot<HostLong, HostLong>(extender, Slot(12), 17)), 2);
  EXPECT_TRUE((CallSlot<bool, HostLong>(extender, Slot(14), 18)));
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*, HostLong>(extender, Slot(15), 0, nullptr, 0)));
  HostVariant result{};
  EXPECT_TRUE((CallSlot<bool, HostLong, HostVariant*, HostVariant*, HostLong>(extender, Slot(16), 18,
                                                                              &result, nullptr, 0)));
  EXPECT_EQ(result.vt, VariantBool);
  CallSlot<void, const HostChar*>(locale, Slot(1), u"ru_RU");
  std::setlocale(LC_ALL, "C");  // the rest of this process runs in the C locale
  CallSlot<void>(initDone, Slot(4));
  EXPECT_EQ(library.DestroyObject(&component), 0);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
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
  EXPECT_FALSE(host::BoolOf(result));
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
      // A boolean is 1 for any non-zero byte the host sends.
      {u"CancelParameter", Value::BoolByte(0x00), 3, 0},
      {u"CancelParameter", Value::BoolByte(0xFF), 3, 1},
      {u"CancelParameter", Value::BoolByte(0x00), 3, 0},
      {u"CancelParameter", Value::BoolByte(0x80), 3, 1},
      {u"CancelParameter", Value::BoolByte(0x01), 3, 1},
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

// The receipt dialog template as the library carries it: resource 2000,
// Russian, an extended template with two controls.
TEST_F(GatewayTest, ReceiptDialogResource) {
  HMODULE library = LoadLibraryExW(hostcli::NativePath(BinFolder() + "HolvexNativeAPIZemvo.dll").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(library, nullptr);
  HRSRC found = FindResourceExW(library, reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(2000),
                                MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(library, found)));
  ASSERT_NE(bytes, nullptr);
  auto word = [&](size_t at) { uint16_t v; std::memcpy(&v, bytes + at, 2); return v; };
  auto dword = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes + at, 4); return v; };
  EXPECT_EQ(word(0), 1);       // extended template
  EXPECT_EQ(word(2), 0xFFFF);
  EXPECT_EQ(dword(8), 0u);     // no extended style
  EXPECT_EQ(dword(12), static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                            DS_SETFONT | DS_FIXEDSYS));
  EXPECT_EQ(word(16), 2);      // controls
  EXPECT_EQ(word(18), 320);
  EXPECT_EQ(word(20), 100);
  EXPECT_EQ(word(22), 200);
  EXPECT_EQ(word(24), 300);
  EXPECT_EQ(word(26), 0);      // no menu
  EXPECT_EQ(word(28), 0);      // no class
  EXPECT_EQ(word(30), 0);      // no title
  EXPECT_EQ(word(32), 8);      // points
  EXPECT_EQ(word(34), 0);      // weight
  EXPECT_EQ(bytes[36], 0);     // not italic
  EXPECT_EQ(bytes[37], 0);     // character set
  const std::u16string face(reinterpret_cast<const char16_t*>(bytes + 38));
  EXPECT_EQ(face, u"MS Shell Dlg");
  size_t at = (38 + 2 * (face.size() + 1) + 3) & ~size_t{3};
  struct Item { uint32_t style; int16_t x, y, cx, cy; uint32_t id; uint16_t atom; };
  const Item expected[] = {
      {BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 80, 275, 50, 14, IDOK, 0x0080},
      {ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_BORDER | WS_CHILD | WS_VISIBLE |
           WS_TABSTOP, 10, 5, 180, 260, 1002, 0x0081},
  };
  for (const Item& e : expected) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(dword(at + 8), e.style);
    EXPECT_EQ(static_cast<int16_t>(word(at + 12)), e.x);
    EXPECT_EQ(static_cast<int16_t>(word(at + 14)), e.y);
    EXPECT_EQ(static_cast<int16_t>(word(at + 16)), e.cx);
    EXPECT_EQ(static_cast<int16_t>(word(at + 18)), e.cy);
    EXPECT_EQ(dword(at + 20), e.id);
    EXPECT_EQ(word(at + 24), 0xFFFF);
    EXPECT_EQ(word(at + 26), e.atom);
    // Title: an ordinal or a text, then the count of extra bytes (none).
    size_t next = at + 28;
    if (word(next) == 0xFFFF) {
      next += 4;
    } else {
      while (word(next) != 0) next += 2;
      next += 2;
    }
    EXPECT_EQ(word(next), 0);
    at = (next + 2 + 3) & ~size_t{3};
  }
  FreeLibrary(library);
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
  // The number first, then the text.
  const std::vector<std::string> names = CallNames();
  const auto number = std::find(names.begin(), names.end(), "hxGetVersion");
  const auto text = std::find(names.begin(), names.end(), "hxGetVersionDescription");
  ASSERT_NE(number, names.end());
  ASSERT_NE(text, names.end());
  EXPECT_LT(number, text);
  ASSERT_FALSE(CallNames().empty());
  EXPECT_EQ(CallNames().back(), "unload");
}

// The names of a folder's entries in the order the listing gives them.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0)
      names.push_back(entry.cFileName);
  } while (FindNextFileA(h, &entry));
  FindClose(h);
  return names;
}

TEST_F(GatewayTest, NameMatchIsCaseSensitiveAndTheFirstListedMatchWins) {
  // A library named in capitals, with its configuration beside it, is no
  // module: nothing else lies under C:\VZT, so the order cannot hide a match.
  MakeFolders("C:\\VZT\\a");
  ASSERT_TRUE(CopyFileTo(StandInPath(), "C:\\VZT\\a\\HOLVEXSSL.DLL"));
  ASSERT_TRUE(CopyFileTo(ConfigPath(), "C:\\VZT\\a\\holvex.cfg"));
  Create();
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"");
  EXPECT_EQ(LastError(), 480);  // nothing was loaded

  // Two real modules: the driver takes whichever the listing gives first.
  Install("C:\\VZT\\b", "C:\\VZT\\b");
  Install("C:\\VZT\\c", "C:\\VZT\\c");
  std::string first;
  for (const std::string& name : Listing("C:\\VZT"))
    if (first.empty() && (name == "b" || name == "c")) first = name;
  ASSERT_FALSE(first.empty());
  Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""), Value::Int(0),
                           Value::Bool(false), Value::Bool(false), Value::Text(u"")});
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"C:\\VZT\\" + hostcli::FromUtf8(first) + u"\\holvexssl.dll");
}

// The search goes into a subfolder as soon as the listing gives it: a match
// there wins over the library lying in the folder itself when the subfolder
// comes first.
TEST_F(GatewayTest, ASubfolderListedBeforeTheFileIsSearchedFirst) {
  Install("C:\\VZT", "C:\\VZT");
  // Listings here are usually sorted by name: "a" before the file, "z" after.
  for (const char* sub : {"a", "z"})
    Install(std::string("C:\\VZT\\") + sub, std::string("C:\\VZT\\") + sub);
  const std::vector<std::string> listing = Listing("C:\\VZT");
  const auto file = std::find(listing.begin(), listing.end(), "holvexssl.dll");
  ASSERT_NE(file, listing.end());
  std::string firstFolder;
  for (auto it = listing.begin(); it != file && firstFolder.empty(); ++it)
    if (*it == "a" || *it == "z") firstFolder = *it;
  if (firstFolder.empty()) {
    std::string order;
    for (const std::string& name : listing) order += " " + name;
    GTEST_SKIP() << "this file system lists the library before every subfolder:" << order;
  }
  Create();
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, u"C:\\VZT\\" + hostcli::FromUtf8(firstFolder) + u"\\holvexssl.dll");
  ASSERT_TRUE(component_->GetPropVal(1, &v));
  EXPECT_EQ(v.text, u"C:\\VZT\\" + hostcli::FromUtf8(firstFolder) + u"\\holvex.cfg");
}

// The configuration is searched from the folder before the first
// "holvexssl.dll" in the module's path, so a folder of that name on the way
// to the module is searched with the folders around it.
TEST_F(GatewayTest, ConfigSearchStartsBeforeTheFirstModuleNameInThePath) {
  struct Row {
    const char* name;
    std::string moduleFolder;
    std::string cfgFolder;
    std::u16string dll;
    std::u16string cfg;
  };
  const Row rows[] = {
      {"module beside its config", "C:\\VZT\\m", "C:\\VZT\\m", u"C:\\VZT\\m\\holvexssl.dll",
       u"C:\\VZT\\m\\holvex.cfg"},
      {"module in a folder of that name, config above it", "C:\\VZT\\holvexssl.dll", "C:\\VZT",
       u"C:\\VZT\\holvexssl.dll\\holvexssl.dll", u"C:\\VZT\\holvex.cfg"},
      {"module below a folder of that name, config beside that folder",
       "C:\\VZT\\holvexssl.dll\\x", "C:\\VZT\\conf", u"C:\\VZT\\holvexssl.dll\\x\\holvexssl.dll",
       u"C:\\VZT\\conf\\holvex.cfg"},
      {"module and config in a folder of that name", "C:\\VZT\\holvexssl.dll",
       "C:\\VZT\\holvexssl.dll", u"C:\\VZT\\holvexssl.dll\\holvexssl.dll",
       u"C:\\VZT\\holvexssl.dll\\holvex.cfg"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RemoveTree("C:\\VZT");
    Install(r.moduleFolder, r.cfgFolder);
    if (component_) component_->Done();
    Create();
    const CallOutcome d = Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""),
                                                    Value::Int(0), Value::Bool(false), Value::Bool(false),
                                                    Value::Text(u"")});
    EXPECT_TRUE(d.result.boolean);
    EXPECT_EQ(d.params[1].text, kHead);
    Value v;
    ASSERT_TRUE(component_->GetPropVal(0, &v));
    EXPECT_EQ(v.text, r.dll);
    ASSERT_TRUE(component_->GetPropVal(1, &v));
    EXPECT_EQ(v.text, r.cfg);
  }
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

// ------------------------------------------------------------- operations

class GatewayOperations : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    Create();
    UseStandIn();
  }
  CallOutcome Open() { return Call(u"Open", {Value::Text(u"")}); }
  void OpenOk() {
    const CallOutcome r = Open();
    ASSERT_TRUE(r.called);
    ASSERT_TRUE(r.result.boolean);
  }
};

TEST_F(GatewayOperations, OpenGivesTheDeviceIdFromTheModuleInfo) {
  struct Row { const char* info; int ecr; std::u16string id; };
  const Row rows[] = {
      {"T1,#A#B#C", 2, u"T1_B"},
      {"T1,#A#B#C", 4, u"T1_4"},
      {"T1,POS7", 5, u"T1_POS7"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.info);
    Scenario(std::string("info=") + r.info + "\n");
    ASSERT_TRUE(Set(u"EcrNumber", Value::Int(r.ecr)));
    const CallOutcome o = Open();
    EXPECT_TRUE(o.result.boolean);
    EXPECT_EQ(o.params[0].text, r.id);
  }
  // Info without a second item, or no hxGetInfo at all: the date and time.
  for (const char* scenario : {"info=T1\n", "missing=hxGetInfo\n"}) {
    SCOPED_TRACE(scenario);
    Scenario(scenario);
    const CallOutcome o = Open();
    EXPECT_TRUE(o.result.boolean);
    const std::u16string& id = o.params[0].text;
    ASSERT_GE(id.size(), 11u);
    EXPECT_EQ(id[4], u'-');
    EXPECT_EQ(id[10], u' ');
  }
}

TEST_F(GatewayOperations, OpenRefusesABadCashRegisterNumber) {
  ASSERT_TRUE(Set(u"EcrNumber", Value::Int(100)));
  const CallOutcome o = Open();
  EXPECT_TRUE(o.called);
  EXPECT_FALSE(o.result.boolean);
  EXPECT_EQ(o.params[0].text, u"");
  std::u16string text;
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [100] у параметра запроса \"Номер ККМ в точке обслуживания\"");
  // No module is held: a payment has nothing to send to.
  ASSERT_TRUE(Set(u"EcrNumber", Value::Int(1)));
  const CallOutcome pay = Card(u"PayByPaymentCard", Value::Float(1));
  EXPECT_TRUE(pay.called);
  EXPECT_FALSE(pay.result.boolean);
  EXPECT_EQ(LastError(&text), 486);
  EXPECT_EQ(text, u"486: Объект класса не проинициализирован");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(GatewayOperations, OpenFailsWhenTheModuleDoesNotLoad) {
  ASSERT_TRUE(Set(u"DllFileName", Value::Text(u"C:\\nowhere\\holvexssl.dll")));
  const CallOutcome o = Open();
  EXPECT_FALSE(o.result.boolean);
  EXPECT_EQ(o.params[0].text, u"");
  std::u16string text;
  EXPECT_EQ(LastError(&text), 481);
  EXPECT_EQ(text, u"481: Ошибка при подключении библиотеки C:\\nowhere\\holvexssl.dll");
}

TEST_F(GatewayOperations, ARequiredFunctionMissingStopsLoading) {
  Scenario("missing=hxGetVersionDescription\n");
  EXPECT_FALSE(Open().result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 482);
  EXPECT_EQ(text, u"482: Не возможно подключить функцию hxGetVersionDescription из бибилиотеки " +
                      hostcli::FromUtf8(StandInPath()));
}

TEST_F(GatewayOperations, PaymentSendsTheRequestAndWritesTheResult) {
  Scenario("result=" + ResultLine(33, "4111****1111", "000123", "A1B2", "123456789012") +
           "\nreceipt=SLIP LINE 1\\nSLIP LINE 2\n");
  OpenOk();
  ClearLog();
  const CallOutcome r = Card(u"PayByPaymentCard", Value::Float(100), u"", u"", u"");
  ASSERT_TRUE(r.called);
  EXPECT_TRUE(r.result.boolean);
  EXPECT_EQ(r.params[1].text, u"4111****1111");
  EXPECT_EQ(r.params[3].text, u"000123");
  EXPECT_EQ(r.params[4].text, u"123456789012");
  EXPECT_EQ(r.params[5].text, u"A1B2");
  EXPECT_EQ(r.params[6].text, u"SLIP LINE 1\nSLIP LINE 2\n[cut]\nSLIP LINE 1\nSLIP LINE 2");
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, 10), "1 1 10000 ");
  EXPECT_TRUE(IsSixDigits(requests[0].substr(10)));
  EXPECT_FALSE(LogHas("hxUpdateInstance", "holvex.pinpad.op.void = rrn"));
  // The request's own instance is made and released.
  EXPECT_EQ(Calls("hxInitInstance").size(), 1u);
  EXPECT_EQ(Calls("hxReleaseInstance").size(), 1u);
}

TEST_F(GatewayOperations, ReceiptNumberRuleDependsOnTheProtocol) {
  OpenOk();
  ClearLog();
  Card(u"PayByPaymentCard", Value::Float(1), u"1234567890");
  ASSERT_TRUE(Set(u"Protocol", Value::Int(14)));
  OpenOk();  // the protocol reaches the module at the next Open
  Card(u"PayByPaymentCard", Value::Float(1), u"1234567890");
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, 8), "1 1 100 ");
  EXPECT_TRUE(IsSixDigits(requests[0].substr(8)));
  EXPECT_EQ(requests[1], "1 1 100 1234567890");
  EXPECT_EQ(Protocols(), (std::vector<std::string>{"15", "14"}));
}

TEST_F(GatewayOperations, CountSlipGivesThatManyCopies) {
  Scenario("receipt=R\n");
  OpenOk();
  struct Row { int count; std::u16string slip; };
  for (const Row& r : {Row{0, u"R"}, Row{1, u"R"}, Row{2, u"R\n[cut]\nR"},
                       Row{3, u"R\n[cut]\nR\n[cut]\nR"}}) {
    SCOPED_TRACE(r.count);
    ASSERT_TRUE(Set(u"CountSlip", Value::Int(r.count)));
    EXPECT_EQ(Card(u"PayByPaymentCard", Value::Float(1)).params[6].text, r.slip);
  }
  Scenario("receipt=\n");
  EXPECT_EQ(Card(u"PayByPaymentCard", Value::Float(1)).params[6].text, u"");
}

TEST_F(GatewayOperations, DeclinedPaymentStillWritesWhatTheModuleReturned) {
  Scenario("answer=51 DECLINED\nerror.51=Insufficient funds\nresult=" +
           ResultLine(33, "4111****1111", "77", "", "RRN9") + "\nreceipt=DECLINED SLIP\n");
  OpenOk();
  const CallOutcome r = Card(u"PayByPaymentCard", Value::Float(5), u"77");
  ASSERT_TRUE(r.called);
  EXPECT_FALSE(r.result.boolean);
  EXPECT_EQ(r.params[1].text, u"4111****1111");
  EXPECT_EQ(r.params[3].text, u"77");
  EXPECT_EQ(r.params[4].text, u"RRN9");
  EXPECT_EQ(r.params[5].text, u"");
  EXPECT_EQ(r.params[6].text, u"DECLINED SLIP\n[cut]\nDECLINED SLIP");
  std::u16string text;
  EXPECT_EQ(LastError(&text), 51);  // the declined request's own code
  EXPECT_EQ(text, u"51 DECLINED");  // the module's answer
  // The module is asked for its last error with no instance named: the
  // request's own instance is never the wrapper's.
  const auto asked = Calls("hxGetLastError");
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_FALSE(asked[0].empty());
  EXPECT_EQ(asked[0][0], "0");
  // A later success leaves that error in place.
  Scenario("");
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(5)).result.boolean);
  EXPECT_EQ(LastError(), 51);
}

TEST_F(GatewayOperations, FewerThanThirtyResultFieldsLeaveTheOutputsEmpty) {
  Scenario("result=" + ResultLine(29) + "\n");
  OpenOk();
  const CallOutcome r = Call(u"PayByPaymentCard", {Value::Text(u""), Value::Text(u"in"), Value::Float(1),
                                                    Value::Text(u"5"), Value::Text(u"in"),
                                                    Value::Text(u"in"), Value::Text(u"")});
  EXPECT_TRUE(r.result.boolean);
  for (int i : {1, 3, 4, 5}) EXPECT_EQ(r.params[i].text, u"") << i;
}

TEST_F(GatewayOperations, AmountCheckComesBeforeAnyRequest) {
  OpenOk();
  ClearLog();
  struct Row { const char* name; Value amount; std::u16string shown; };
  const Row rows[] = {
      {"fraction of a kopeck", Value::Float(1.125), u"113"},
      {"text", Value::Text(u"100"), u"0"},
      {"zero", Value::Int(0), u"0"},
      {"positive, 0 kopecks", Value::Float(0.00004), u"0"},
      {"negative", Value::Float(-1), u"-100"},
      {"no kopeck value fits 32 bits", Value::Float(1e20), u"1e+20"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CallOutcome o = Call(u"ReturnPaymentByPaymentCard",
                               {Value::Text(u""), Value::Text(u"keep"), r.amount, Value::Text(u""),
                                Value::Text(u""), Value::Text(u""), Value::Text(u"")});
    EXPECT_TRUE(o.called);
    EXPECT_FALSE(o.result.boolean);
    EXPECT_EQ(o.params[1].text, u"keep");  // nothing written
    std::u16string text;
    EXPECT_EQ(LastError(&text), 484);
    EXPECT_EQ(text, u"484: Неверное значение [" + r.shown + u"] у параметра запроса \"Сумма\"");
  }
  // A 64-bit integer amount: the message shows it as the host passed it.
  const CallOutcome big = CallRecords(
      host::kPayByPaymentCard, {Wide(u""), Wide(u""), Int64(INT64_MAX), Wide(u""), Wide(u""),
                                Wide(u""), Wide(u"")});
  EXPECT_TRUE(big.called);
  EXPECT_FALSE(big.result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [9223372036854775807] у параметра запроса \"Сумма\"");
  // A payment of less than half a kopeck is no payment of 0.
  const CallOutcome tiny = Card(u"PayByPaymentCard", Value::Float(0.00004), u"5");
  EXPECT_TRUE(tiny.called);
  EXPECT_FALSE(tiny.result.boolean);
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [0] у параметра запроса \"Сумма\"");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(GatewayOperations, CancellationsByRrnAndByReceiptNumber) {
  OpenOk();
  ClearLog();
  const CallOutcome cancel = Card(u"CancelPaymentByPaymentCard", Value::Float(10), u"55", u"12345678901");
  EXPECT_TRUE(cancel.result.boolean);
  const CallOutcome cancelAuth =
      Card(u"CancelAuthorisationByPaymentCard", Value::Float(10), u"55", u"12345678901");
  EXPECT_TRUE(cancelAuth.result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 2 1000 55 12345678901", "1 2 1000 55 12345678901"}));
  EXPECT_TRUE(LogHas("hxUpdateInstance", "holvex.pinpad.op.void = rrn"));
  // The cancellation writes card, receipt and slip only; RRN and code stay.
  EXPECT_EQ(cancel.params[4].text, u"12345678901");

  ClearLog();
  EXPECT_FALSE(Card(u"CancelPaymentByPaymentCard", Value::Float(10), u"55", u"1234567890").result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [1234567890] у параметра запроса \"RRN\"");

  ASSERT_TRUE(Set(u"CancelParameter", Value::Int(1)));
  EXPECT_TRUE(Card(u"CancelPaymentByPaymentCard", Value::Float(10), u"55", u"").result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 2 1000 55"}));
  EXPECT_FALSE(LogHas("hxUpdateInstance", "holvex.pinpad.op.void = rrn"));

  ASSERT_TRUE(Set(u"CancelParameter", Value::Int(2)));
  EXPECT_FALSE(Card(u"CancelPaymentByPaymentCard", Value::Float(10), u"55", u"12345678901").result.boolean);
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [55] у параметра запроса \"Номер чека\"");
}

// A receipt number or RRN goes to the module in its code page (Windows-1251).
// A text that the code page cannot carry whole is refused before anything
// is sent: sent, it would lose its field and shift or drop the next.
TEST_F(GatewayOperations, HostTextsTheCodePageCannotCarryAreRefused) {
  OpenOk();
  ClearLog();
  ASSERT_TRUE(Set(u"Protocol", Value::Int(14)));  // receipt numbers go as they are
  struct Row {
    const char* name;
    const char16_t* method;
    int cancelParameter;
    std::u16string receipt, rrn;
    const char16_t* refused;  // display name of the refused value
  };
  const std::u16string loneHigh(1, char16_t{0xD800}), loneLow(1, char16_t{0xDC00});
  const Row rows[] = {
      {"payment, Latin letter", u"PayByPaymentCard", 0, u"ü12", u"", u"Номер чека"},
      {"refund, CJK", u"ReturnPaymentByPaymentCard", 0, u"漢字", u"", u"Номер чека"},
      {"pre-authorisation, Greek", u"AuthorisationByPaymentCard", 0, u"Ω7", u"", u"Номер чека"},
      {"payment, lone high surrogate", u"PayByPaymentCard", 0, u"1" + loneHigh, u"", u"Номер чека"},
      {"payment, lone low surrogate", u"PayByPaymentCard", 0, loneLow + u"1", u"", u"Номер чека"},
      {"payment, line separator", u"PayByPaymentCard", 0, u"1\u20282", u"", u"Номер чека"},
      {"completion, receipt outside the plane", u"AuthConfirmationByPaymentCard", 0, u"7\U0001F600",
       u"777", u"Номер чека"},
      {"completion, CJK RRN", u"AuthConfirmationByPaymentCard", 0, u"7", u"漢字", u"RRN"},
      {"completion, line separator RRN", u"AuthConfirmationByPaymentCard", 0, u"7", u"77\u2028",
       u"RRN"},
      {"cancellation by receipt, Latin RRN", u"CancelPaymentByPaymentCard", 1, u"7", u"ü", u"RRN"},
      {"cancellation by receipt, lone surrogate RRN", u"CancelAuthorisationByPaymentCard", 1, u"7",
       u"12" + loneHigh, u"RRN"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(Set(u"CancelParameter", Value::Int(r.cancelParameter)));
    const CallOutcome o = Card(r.method, Value::Float(1), r.receipt, r.rrn, u"keep");
    EXPECT_TRUE(o.called);
    EXPECT_FALSE(o.result.boolean);
    EXPECT_EQ(o.params[5].text, u"keep");  // nothing written
    std::u16string text;
    EXPECT_EQ(LastError(&text), 484);
    const std::u16string& value = std::u16string(r.refused) == u"RRN" ? r.rrn : r.receipt;
    EXPECT_EQ(text, u"484: Неверное значение [" + value + u"] у параметра запроса \"" + r.refused +
                        u"\"");
  }
  EXPECT_TRUE(Requests().empty());

  // What the code page holds goes out whole, in it.
  ASSERT_TRUE(Set(u"CancelParameter", Value::Int(1)));
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1), u"Чек№5").result.boolean);
  EXPECT_TRUE(Card(u"CancelPaymentByPaymentCard", Value::Float(1), u"5", u"Ёж€").result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{Cp1251("1 1 100 Чек№5"), Cp1251("1 2 100 5 Ёж€")}));
}

// The module paths reach the system and the module as narrow texts too: a
// path that does not convert whole is refused and no library is loaded
// (another file could be taken in its place).
TEST_F(GatewayOperations, ModulePathsTheCodePageCannotCarryAreRefused) {
  struct Row { const char* name; const char16_t* setting; const char16_t* shown; };
  const Row rows[] = {
      {"library", u"DllFileName", u"Файл библиотеки"},
      {"configuration", u"CfgFileName", u"Файл конфигурации"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UseStandIn();
    const std::u16string path = u"C:\\VZT\\漢字ü\\" + std::u16string(r.setting);
    ASSERT_TRUE(Set(r.setting, Value::Text(path)));
    ClearLog();
    const std::u16string expected =
        u"484: Неверное значение [" + path + u"] у параметра запроса \"" + r.shown + u"\"";
    std::u16string text;
    const CallOutcome open = Open();
    EXPECT_TRUE(open.called);
    EXPECT_FALSE(open.result.boolean);
    EXPECT_EQ(LastError(&text), 484);
    EXPECT_EQ(text, expected);
    const CallOutcome test = Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")});
    EXPECT_TRUE(test.called);
    EXPECT_FALSE(test.result.boolean);
    EXPECT_EQ(test.params[0].text, expected);
    for (const char16_t* action : {u"EchoTest", u"CopyCheck"}) {
      const CallOutcome a = Call(u"DoAdditionalAction", {Value::Text(action)});
      EXPECT_TRUE(a.called);
      EXPECT_FALSE(a.result.boolean);
      EXPECT_EQ(LastError(&text), 484);
      EXPECT_EQ(text, expected);
    }
    EXPECT_TRUE(Log().empty());  // the library was never loaded
  }
}

TEST_F(GatewayOperations, RefundWritesNoAuthorisationCode) {
  Scenario("result=" + ResultLine(33) + "\n");
  OpenOk();
  const CallOutcome r = Card(u"ReturnPaymentByPaymentCard", Value::Float(3), u"9", u"", u"mine");
  EXPECT_TRUE(r.result.boolean);
  EXPECT_EQ(r.params[4].text, u"RRN1");
  EXPECT_EQ(r.params[5].text, u"mine");
}

TEST_F(GatewayOperations, PreauthorisationNeedsModuleSupport) {
  Scenario("missing=hxIsAuthorizationSupport\n");
  OpenOk();
  ClearLog();
  // Refused before the amount is looked at.
  EXPECT_FALSE(Card(u"AuthorisationByPaymentCard", Value::Float(0), u"1").result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 488);
  EXPECT_EQ(text, u"488: Преавторизация на данном устройстве не поддерживается");
  EXPECT_TRUE(Requests().empty());

  Scenario("auth_support=1\n");
  OpenOk();
  ClearLog();
  EXPECT_TRUE(Card(u"AuthorisationByPaymentCard", Value::Float(2), u"8").result.boolean);
  EXPECT_TRUE(Card(u"AuthConfirmationByPaymentCard", Value::Float(2), u"8", u"777").result.boolean);
  EXPECT_FALSE(Card(u"AuthConfirmationByPaymentCard", Value::Float(2), u"8", u"").result.boolean);
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [] у параметра запроса \"RRN\"");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 9 200 8", "1 10 200 8 777"}));
}

TEST_F(GatewayOperations, OptionalGroupMissingUsesFallbacks) {
  // hxIsCodeSucessfull is there, but the group falls back together: 959
  // then counts as success although the module would say otherwise.
  Scenario("missing=hxIsTestSpace\nanswer=959 OK\nsuccess_codes=0\ntest_space=1\n");
  OpenOk();
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);
  EXPECT_FALSE(LogHas("hxIsCodeSucessfull", "959"));
  const CallOutcome t = Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"x")});
  EXPECT_TRUE(t.result.boolean);
  EXPECT_EQ(t.params[1].text, u"");  // no hxIsTestSpace: not a test configuration
}

TEST_F(GatewayOperations, DeviceTestUsesItsOwnModuleWithProtocol15) {
  Scenario("test_space=1\nanswer.24=0 ECHO OK\n");
  ASSERT_TRUE(Set(u"Protocol", Value::Int(14)));
  OpenOk();
  ClearLog();
  const CallOutcome t = Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")});
  EXPECT_TRUE(t.result.boolean);
  EXPECT_EQ(t.params[0].text, u"0 ECHO OK");
  EXPECT_EQ(t.params[1].text,
            u"Данная конфигурация авторизационного модуля Миравел предназначена только для "
            u"тестового использования!");
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1), u"5").result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 24", "1 1 100 5"}));
  EXPECT_EQ(Protocols(), (std::vector<std::string>{"15", "14"}));

  Scenario("answer=3 BUSY\nsuccess_codes=0\nerror.3=Terminal busy\n");
  const CallOutcome f = Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")});
  EXPECT_FALSE(f.result.boolean);
  EXPECT_EQ(f.params[0].text, u"3 BUSY");
  EXPECT_EQ(LastError(), 3);
}

TEST_F(GatewayOperations, SettlementAndEmergencyReversal) {
  Scenario("receipt.4=TOTALS\nreceipt.27=REVERSED\n");
  ASSERT_TRUE(Set(u"CountSlip", Value::Int(3)));
  OpenOk();
  ClearLog();
  const CallOutcome s = Call(u"Settlement", {Value::Text(u"dev"), Value::Text(u"")});
  EXPECT_TRUE(s.result.boolean);
  EXPECT_EQ(s.params[1].text, u"TOTALS");  // always one copy
  const CallOutcome e = Call(u"EmergencyReversal", {Value::Text(u"any id")});
  EXPECT_TRUE(e.result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 4", "1 27"}));
  EXPECT_TRUE(Call(u"Close", {Value::Text(u"other id")}).result.boolean);
  EXPECT_FALSE(Call(u"Settlement", {Value::Text(u"dev"), Value::Text(u"")}).result.boolean);
  EXPECT_EQ(LastError(), 486);
  EXPECT_FALSE(Call(u"PrintSlipOnTerminal", {}).result.boolean);
}

TEST_F(GatewayOperations, NullAnswerFailsAndReleasesTheInstance) {
  Scenario("answer=<null>\nerror_code=7\nerror.7=No link\n");
  OpenOk();
  ClearLog();
  EXPECT_FALSE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 7);
  EXPECT_EQ(text, u"7: No link");
  EXPECT_EQ(Calls("hxReleaseInstance").size(), 1u);
}

TEST_F(GatewayOperations, AModuleCrashOrExceptionBecomesTheErrorText) {
  OpenOk();
  struct Row { const char* fault; const char16_t* expected; };
  const Row rows[] = {
      {"hxAuthRequest:crash", u"487: Сбой в функции hxAuthRequest авторизационного модуля (crash 0xC0000005)"},
#if defined(__x86_64__)
      // A g++ exception leaving the stand-in. Only on x64, where it travels
      // as a Windows exception; on i686 g++ unwinds with DWARF tables and each
      // DLL carries its own static unwinder, which cannot see past the
      // module's edge and ends the process in terminate(). A module built by
      // the platform compiler raises 0xE06D7363 there (the :raise row).
      {"hxGetAuthReceipt:throw",
       u"487: Сбой в функции hxGetAuthReceipt авторизационного модуля (exception: stand-in module fault)"},
#endif
      {"hxInitInstance:crash", u"487: Сбой в функции hxInitInstance авторизационного модуля (crash 0xC0000005)"},
      {"hxGetAuthResult:raise", u"487: Сбой в функции hxGetAuthResult авторизационного модуля (exception 0xE06D7363)"},
      // After the module answered "0 OK": the fault, not that answer, is reported.
      {"hxIsCodeSucessfull:crash",
       u"487: Сбой в функции hxIsCodeSucessfull авторизационного модуля (crash 0xC0000005)"},
      {"hxIsCodeSucessfull:raise",
       u"487: Сбой в функции hxIsCodeSucessfull авторизационного модуля (exception 0xE06D7363)"},
      {"hxReleaseInstance:crash",
       u"487: Сбой в функции hxReleaseInstance авторизационного модуля (crash 0xC0000005)"},
      {"hxReleaseInstance:raise",
       u"487: Сбой в функции hxReleaseInstance авторизационного модуля (exception 0xE06D7363)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fault);
    Scenario(std::string("fault=") + r.fault + "\n");
    const CallOutcome pay = Card(u"PayByPaymentCard", Value::Float(1));
    EXPECT_TRUE(pay.called);
    EXPECT_FALSE(pay.result.boolean);
    std::u16string text;
    EXPECT_EQ(LastError(&text), 487);
    EXPECT_EQ(text, r.expected);
  }
  Scenario("");
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);  // still alive
}

// A fault in a question to the module gives the question's negative answer;
// the temporary instance made for it is released and the host goes on.
TEST_F(GatewayOperations, AFaultInAQuestionGivesItsNegativeAnswer) {
  OpenOk();
  const std::vector<Value> deviceTest = {Value::Text(u""), Value::Text(u"x")};
  struct Row {
    const char* fault;
    std::u16string method;
    std::vector<Value> args;
    bool outcome;
    int64_t error;  // GetLastError afterwards, 0: not looked at
  };
  const Row rows[] = {
      {"hxIsAuthorizationSupport:crash", u"AuthorisationByPaymentCard",
       {Value::Text(u""), Value::Text(u""), Value::Float(1), Value::Text(u"5"), Value::Text(u""),
        Value::Text(u""), Value::Text(u"")},
       false, 488},
      {"hxIsTestSpace:raise", u"DeviceTest", deviceTest, true, 0},
      {"hxGetInfo:crash", u"Open", {Value::Text(u"")}, true, 0},
      {"hxDlgGetRecNumber:raise", u"DoAdditionalAction", {Value::Text(u"CopyCheck")}, false, 484},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fault);
    Scenario(std::string("fault=") + r.fault + "\n");
    ClearLog();
    const CallOutcome o = Call(r.method, r.args);
    EXPECT_TRUE(o.called);
    EXPECT_EQ(o.result.boolean, r.outcome);
    if (r.error != 0) {
      EXPECT_EQ(LastError(), r.error);
    }
    if (r.method == u"DeviceTest") {
      EXPECT_EQ(o.params[1].text, u"");  // not a test configuration
    }
    if (r.method == u"Open") {
      ASSERT_GE(o.params[0].text.size(), 11u);  // the date and time
      EXPECT_EQ(o.params[0].text[4], u'-');
    }
    // Every instance made was released.
    std::vector<std::string> made, released;
    for (const auto& c : Calls("hxInitInstance"))
      if (!c.empty() && c.back() != "0") made.push_back(c.back());
    for (const auto& c : Calls("hxReleaseInstance"))
      if (!c.empty()) released.push_back(c[0]);
    EXPECT_FALSE(made.empty());
    for (const std::string& instance : made)
      EXPECT_NE(std::find(released.begin(), released.end(), instance), released.end()) << instance;
  }
  Scenario("");
  EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1), u"5").result.boolean);
}

TEST_F(GatewayOperations, AccessViolationsTheModuleHandlesItselfStayInside) {
  OpenOk();
  for (const char* function :
       {"hxInitInstance", "hxAuthRequest", "hxGetAuthResult", "hxGetAuthReceipt",
        "hxIsCodeSucessfull", "hxReleaseInstance"}) {
    SCOPED_TRACE(function);
    Scenario(std::string("fault=") + function + ":handled\n");
    ClearLog();
    EXPECT_TRUE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);
    bool faulted = false;
    for (const auto& c : Calls(function)) faulted |= !c.empty() && c[0] == "fault";
    EXPECT_TRUE(faulted);  // the stand-in did meet its fault
  }
}

TEST_F(GatewayOperations, DestroyingTheComponentUnloadsAnOpenModule) {
  OpenOk();
  ClearLog();
  component_->Done();
  component_.reset();
  const std::vector<std::string> names = CallNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "unload");
}

TEST_F(GatewayOperations, ARefusedHostTextFailsTheCall) {
  component_->memory().RefuseNext(1);
  EXPECT_FALSE(Call(u"GetLastError", {Value::Text(u"")}).called);
  OpenOk();
  component_->memory().RefuseNext(1);
  const CallOutcome pay = Card(u"PayByPaymentCard", Value::Float(1));
  EXPECT_FALSE(pay.called);
  EXPECT_EQ(Requests().size(), 1u);  // what ran before the write stays done
  EXPECT_TRUE(component_->memory().Faults().empty());
}

// A host whose allocator calls the component again while a text is handed
// over: the host gets what it asked for as it was when it asked (the last
// error's code and text together, a property's value, a payment's slip),
// although the inner calls change the component meanwhile, even closing the
// module the payment ran on.
TEST_F(GatewayOperations, ATextIsHandedOverAsItWasWhenTheHostsAllocatorCallsBack) {
  const std::u16string k484 =
      u"484: Неверное значение [100] у параметра запроса \"Номер ККМ в точке обслуживания\"";
  const std::u16string k487 =
      u"487: Сбой в функции hxAuthRequest авторизационного модуля (crash 0xC0000005)";
  bool calledBack = false;
  auto payFaultingInside = [&] {
    Scenario("fault=hxAuthRequest:crash\n");
    ASSERT_TRUE(Set(u"EcrNumber", Value::Int(1)));
    OpenOk();
    EXPECT_FALSE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);
    Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")});
    calledBack = true;
  };

  // The last error: its code and text are the ones before the inner calls.
  ASSERT_TRUE(Set(u"EcrNumber", Value::Int(100)));
  EXPECT_FALSE(Open().result.boolean);
  component_->memory().CallBackOnNextAllocation(payFaultingInside);
  const CallOutcome error = Call(u"GetLastError", {Value::Text(u"")});
  ASSERT_TRUE(calledBack);
  EXPECT_EQ(error.result.integer, 484);
  EXPECT_EQ(error.params[0].text, k484);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 487);
  EXPECT_EQ(text, k487);

  // A property: a longer path written meanwhile takes the old one's place.
  const std::u16string longer = u"C:\\VZT\\" + std::u16string(300, u'd') + u"\\holvexssl.dll";
  Value before;
  ASSERT_TRUE(component_->GetPropVal(0, &before));
  calledBack = false;
  component_->memory().CallBackOnNextAllocation([&] {
    EXPECT_TRUE(component_->SetPropVal(0, Value::Text(longer)));
    calledBack = true;
  });
  Value v;
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  ASSERT_TRUE(calledBack);
  EXPECT_EQ(v.text, before.text);
  ASSERT_TRUE(component_->GetPropVal(0, &v));
  EXPECT_EQ(v.text, longer);
  ASSERT_TRUE(component_->SetPropVal(0, before));

  // A payment whose first hand-over closes the module: every output is the
  // payment's own, and the module stays closed.
  Scenario("result=" + ResultLine(33, "4111****1111", "000123", "A1B2", "123456789012") +
           "\nreceipt=SLIP\n");
  OpenOk();
  calledBack = false;
  component_->memory().CallBackOnNextAllocation([&] {
    EXPECT_TRUE(Call(u"Close", {Value::Text(u"")}).result.boolean);
    calledBack = true;
  });
  const CallOutcome pay = Card(u"PayByPaymentCard", Value::Float(100));
  ASSERT_TRUE(calledBack);
  ASSERT_TRUE(pay.called);
  EXPECT_TRUE(pay.result.boolean);
  EXPECT_EQ(pay.params[1].text, u"4111****1111");
  EXPECT_EQ(pay.params[4].text, u"123456789012");
  EXPECT_EQ(pay.params[6].text, u"SLIP\n[cut]\nSLIP");
  EXPECT_FALSE(Card(u"PayByPaymentCard", Value::Float(1)).result.boolean);
  EXPECT_EQ(LastError(), 486);
  EXPECT_TRUE(component_->memory().Faults().empty());
}

// A module that cannot make or release a request's instance: the request
// fails with the module's error, asked without naming an instance, and
// every instance made is released (a failed release is tried once more).
TEST_F(GatewayOperations, InstanceFailuresAreTheModulesErrors) {
  OpenOk();
  struct Row { const char* name; const char* scenario; size_t requests; bool twice; };
  const Row rows[] = {
      {"no instance", "init_fail=1\n", 0, false},
      {"release refused", "release_fail=1\n", 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Scenario(std::string(r.scenario) + "error_code=9\nerror.9=No instance\n");
    ClearLog();
    const CallOutcome pay = Card(u"PayByPaymentCard", Value::Float(1));
    EXPECT_TRUE(pay.called);
    EXPECT_FALSE(pay.result.boolean);
    EXPECT_EQ(LastError(), 9);
    EXPECT_EQ(Requests().size(), r.requests);
    for (const auto& asked : Calls("hxGetLastError")) {
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked[0], "0");
    }
    const auto made = Calls("hxInitInstance");
    ASSERT_EQ(made.size(), 1u);
    ASSERT_FALSE(made[0].empty());
    const std::string instance = made[0].back();  // "0" when none was made
    const auto released = Calls("hxReleaseInstance");
    ASSERT_EQ(released.size(), r.twice ? 2u : 1u);
    for (const auto& call : released) {
      ASSERT_FALSE(call.empty());
      EXPECT_EQ(call[0], instance);
    }
  }
}

TEST_F(GatewayOperations, AModuleWithoutUpdateInstanceStillCancelsByRrn) {
  Scenario("missing=hxUpdateInstance\n");
  OpenOk();
  ClearLog();
  EXPECT_TRUE(Card(u"CancelPaymentByPaymentCard", Value::Float(10), u"55", u"12345678901").result.boolean);
  EXPECT_EQ(Requests(), std::vector<std::string>{"1 2 1000 55 12345678901"});
  EXPECT_TRUE(Calls("hxUpdateInstance").empty());
}

// Narrow texts (type code 8) read as texts wherever a text is read.
TEST_F(GatewayOperations, NarrowTextParameters) {
  const CallOutcome set = CallRecords(host::kSetParameter, {Narrow("EcrNumber"), Narrow("7")});
  EXPECT_TRUE(set.called);
  EXPECT_TRUE(set.result.boolean);
  Value v;
  ASSERT_TRUE(component_->GetPropVal(4, &v));
  EXPECT_EQ(v.integer, 7);
  OpenOk();
  ClearLog();
  ASSERT_TRUE(Set(u"CancelParameter", Value::Int(0)));
  const CallOutcome pay = CallRecords(
      host::kPayByPaymentCard,
      {Narrow("dev"), Narrow(""), Float(1), Narrow("42"), Narrow(""), Narrow(""), Narrow("")});
  EXPECT_TRUE(pay.result.boolean);
  const CallOutcome cancel = CallRecords(
      host::kCancelPaymentByPaymentCard,
      {Narrow("dev"), Narrow(""), Float(1), Narrow("42"), Narrow("12345678901"), Narrow(""), Narrow("")});
  EXPECT_TRUE(cancel.result.boolean);
  const CallOutcome action = CallRecords(host::kDoAdditionalAction, {Narrow("MenuAdministrator")});
  EXPECT_TRUE(action.result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"7 1 100 42", "7 2 100 42 12345678901", "7 29"}));
}

// Payment, refund and pre-authorisation never read the RRN parameter: here
// it points at memory that cannot be read.
TEST_F(GatewayOperations, OnlyCancellationsAndCompletionReadTheRrn) {
  OpenOk();
  ClearLog();
  void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  ASSERT_NE(page, nullptr);
  const auto* unreadable = static_cast<const char16_t*>(page);
  for (int method : {host::kPayByPaymentCard, host::kReturnPaymentByPaymentCard,
                     host::kAuthorisationByPaymentCard}) {
    SCOPED_TRACE(method);
    const CallOutcome r = CallRecords(
        method, {Wide(u"dev"), Wide(u""), Float(2), Wide(u"8"), Wide(unreadable, 11), Wide(u""), Wide(u"")});
    EXPECT_TRUE(r.called);
    EXPECT_TRUE(r.result.boolean);
  }
  VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 1 200 8", "1 3 200 8", "1 9 200 8"}));
}

// The stand-in's receipt shows the amount it was asked for; its log keeps
// one call a line, line feeds and tabs escaped.
TEST_F(GatewayOperations, TheStandInsReceiptShowsTheAmountAsked) {
  Scenario("receipt=SUM {amount}\\tRUB\\nOK\n");
  ASSERT_TRUE(Set(u"CountSlip", Value::Int(1)));
  OpenOk();
  ClearLog();
  EXPECT_EQ(Card(u"PayByPaymentCard", Value::Float(100.5)).params[6].text, u"SUM 100.50\tRUB\nOK");
  EXPECT_EQ(Card(u"ReturnPaymentByPaymentCard", Value::Float(0.07)).params[6].text, u"SUM 0.07\tRUB\nOK");
  const auto receipts = Calls("hxGetAuthReceipt");
  ASSERT_EQ(receipts.size(), 2u);
  ASSERT_FALSE(receipts[0].empty());
  EXPECT_EQ(receipts[0].back(), "SUM 100.50\tRUB\nOK");
}

// ----------------------------------------------- actions that show nothing

TEST_F(GatewayOperations, ActionsXmlAndNameRules) {
  const CallOutcome a = Call(u"GetAdditionalActions", {Value::Text(u"")});
  EXPECT_TRUE(a.result.boolean);
  EXPECT_EQ(a.params[0].text.size(), 1080u);
  EXPECT_EQ(a.params[0].text.find(u"MenuAdministrator"), std::u16string::npos);

  ClearLog();
  EXPECT_FALSE(Call(u"DoAdditionalAction", {Value::Text(u"echotest")}).result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 485);
  EXPECT_EQ(text, u"485: Действие echotest не существует. Проверьте его наименованиел");
  ASSERT_TRUE(Set(u"EcrNumber", Value::Int(0)));
  EXPECT_FALSE(Call(u"DoAdditionalAction", {Value::Text(u"NoSuchAction")}).result.boolean);
  EXPECT_EQ(LastError(&text), 484);
  EXPECT_EQ(text, u"484: Неверное значение [0] у параметра запроса \"Номер ККМ в точке обслуживания\"");
  EXPECT_TRUE(Requests().empty());

  // Not listed, still accepted; an empty receipt shows nothing.
  ASSERT_TRUE(Set(u"EcrNumber", Value::Int(4)));
  const CallOutcome m = Call(u"DoAdditionalAction", {Value::Text(u"MenuAdministrator")});
  EXPECT_TRUE(m.called);
  EXPECT_TRUE(m.result.boolean);
  EXPECT_EQ(Requests(), std::vector<std::string>{"4 29"});
  EXPECT_EQ(Protocols(), std::vector<std::string>{"15"});
}

TEST_F(GatewayOperations, CopyCheckAsksTheModuleForTheReceiptNumber) {
  // No number from the module, or one below 1, reads as 0 and is refused.
  for (const char* scenario : {"missing=hxDlgGetRecNumber\n", "rec_number=-5\n", "rec_number=0\n",
                               "rec_number=abc\n"}) {
    SCOPED_TRACE(scenario);
    Scenario(scenario);
    EXPECT_FALSE(Call(u"DoAdditionalAction", {Value::Text(u"CopyCheck")}).result.boolean);
    std::u16string text;
    EXPECT_EQ(LastError(&text), 484);
    EXPECT_EQ(text, u"484: Неверное значение [0] у параметра запроса \"Номер чека\"");
  }
  EXPECT_TRUE(Requests().empty());

  Scenario("rec_number=17\n");
  EXPECT_TRUE(Call(u"DoAdditionalAction", {Value::Text(u"CopyCheck")}).result.boolean);
  OpenOk();
  EXPECT_TRUE(Call(u"DoAdditionalAction", {Value::Text(u"CopyCheck")}).result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 32 1 17", "1 32 1 17"}));
}

TEST_F(GatewayOperations, SoftwareLoadCountsCode957AsSuccess) {
  ASSERT_FALSE(Set(u"DllVersion", Value::Text(u"")));  // leaves a 483 in place
  Scenario("answer=957 RESTART\nsuccess_codes=0\nerror.957=Restart needed\nresult=" +
           ResultLine(33, "", "", "", "", " 957") + "\n");
  EXPECT_TRUE(Call(u"DoAdditionalAction", {Value::Text(u"LoadApplicationAndParameters")}).result.boolean);
  EXPECT_EQ(LastError(), 483);
  EXPECT_FALSE(Call(u"DoAdditionalAction", {Value::Text(u"LoadApplication")}).result.boolean);
  std::u16string text;
  EXPECT_EQ(LastError(&text), 957);
  EXPECT_EQ(text, u"957 RESTART");
}

TEST_F(GatewayOperations, ActionWithAModuleThatDoesNotLoad) {
  ASSERT_TRUE(Set(u"DllFileName", Value::Text(u"C:\\nowhere\\holvexssl.dll")));
  EXPECT_FALSE(Call(u"DoAdditionalAction", {Value::Text(u"EchoTest")}).result.boolean);
  EXPECT_EQ(LastError(), 481);
}

// ------------------------------------------- calls from inside the module

// A hook the stand-in module runs at the start of its functions: the first
// time `function` runs, it calls into the driver again and reads the error
// that call left.
struct Reentry {
  hostcli::NativeComponent* component = nullptr;
  std::string function;
  std::u16string method;
  std::vector<Value> args;
  bool ran = false;
  CallOutcome outcome;
  int64_t code = 0;
  std::u16string error;
};

void ReenterDriver(const char* function, void* context) {
  auto* r = static_cast<Reentry*>(context);
  if (r->ran || r->function != function) return;
  r->ran = true;
  r->outcome = r->component->Call(r->method, r->args);
  const CallOutcome e = r->component->Call(u"GetLastError", {Value::Text(u"")});
  r->code = e.result.integer;
  if (!e.params.empty()) r->error = e.params[0].text;
}

// The test's own reference to the stand-in: every module the driver loads
// from that path is this one, so the hook stays between loads.
class StandInHook {
 public:
  using SetHookFn = void(__cdecl*)(void (*)(const char*, void*), void*);
  StandInHook() : library_(LoadLibraryW(hostcli::NativePath(StandInPath()).c_str())) {
    if (library_ != nullptr)
      set_ = reinterpret_cast<SetHookFn>(
          reinterpret_cast<void*>(GetProcAddress(library_, "HolvexSimSetHook")));
  }
  ~StandInHook() {
    if (set_ != nullptr) set_(nullptr, nullptr);
    if (library_ != nullptr) FreeLibrary(library_);
  }
  StandInHook(const StandInHook&) = delete;
  StandInHook& operator=(const StandInHook&) = delete;
  bool ready() const { return set_ != nullptr; }
  void Arm(Reentry* r) { set_(&ReenterDriver, r); }
  void Disarm() { set_(nullptr, nullptr); }

 private:
  HMODULE library_;
  SetHookFn set_ = nullptr;
};

// Every call into the module, at every place the driver makes one, runs
// with the component marked: a host call from inside it (a module's window
// pumps messages, a host timer fires) that would open, close, test or run
// an operation is refused with its text and sends nothing; a Close there
// would unload the module under its own running code.
TEST_F(GatewayOperations, CallsFromInsideTheModuleAreRefused) {
  StandInHook hook;
  ASSERT_TRUE(hook.ready());
  Scenario("rec_number=17\n");
  const std::vector<Value> one = {Value::Text(u"")};
  const std::vector<Value> two = {Value::Text(u""), Value::Text(u"")};
  auto card = [](double amount, const char16_t* receipt, const char16_t* rrn) {
    return std::vector<Value>{Value::Text(u"dev"),     Value::Text(u""),  Value::Float(amount),
                              Value::Text(receipt),    Value::Text(rrn),  Value::Text(u""),
                              Value::Text(u"")};
  };
  const std::vector<Value> action = {Value::Text(u"EchoTest")};
  const std::vector<Value> copyCheck = {Value::Text(u"CopyCheck")};
  const struct {
    const char* name;
    bool open;  // a module is open before the outer call
    std::u16string outer;
    std::vector<Value> outerArgs;
    const char* function;  // where the module calls back
    std::u16string inner;
    std::vector<Value> innerArgs;
    std::vector<std::string> requests;  // the outer call's alone
    bool openAfter;                     // a module is open after it
  } cases[] = {
      {"close inside a payment's request", true, u"PayByPaymentCard", card(1, u"5", u""),
       "hxAuthRequest", u"Close", one, {"1 1 100 5"}, true},
      {"open inside a payment's receipt", true, u"PayByPaymentCard", card(1, u"5", u""),
       "hxGetAuthReceipt", u"Open", one, {"1 1 100 5"}, true},
      {"reversal inside a refund's result", true, u"ReturnPaymentByPaymentCard", card(3, u"9", u""),
       "hxGetAuthResult", u"EmergencyReversal", one, {"1 3 300 9"}, true},
      {"test inside a cancellation's option", true, u"CancelPaymentByPaymentCard",
       card(10, u"55", u"12345678901"), "hxUpdateInstance", u"DeviceTest", two,
       {"1 2 1000 55 12345678901"}, true},
      {"payment inside the pre-authorisation question", true, u"AuthorisationByPaymentCard",
       card(2, u"8", u""), "hxIsAuthorizationSupport", u"PayByPaymentCard", card(1, u"5", u""),
       {"1 9 200 8"}, true},
      {"close inside the success question", true, u"AuthConfirmationByPaymentCard",
       card(2, u"8", u"777"), "hxIsCodeSucessfull", u"Close", one, {"1 10 200 8 777"}, true},
      {"payment inside a settlement", true, u"Settlement", two, "hxAuthRequest",
       u"PayByPaymentCard", card(1, u"5", u""), {"1 4"}, true},
      {"close inside a reversal's release", true, u"EmergencyReversal", one, "hxReleaseInstance",
       u"Close", one, {"1 27"}, true},
      {"close inside CopyCheck's number dialog", true, u"DoAdditionalAction", copyCheck,
       "hxDlgGetRecNumber", u"Close", one, {"1 32 1 17"}, true},
      {"open inside CopyCheck's dialog, no module open", false, u"DoAdditionalAction", copyCheck,
       "hxDlgGetRecNumber", u"Open", one, {"1 32 1 17"}, false},
      {"close inside CopyCheck's request", true, u"DoAdditionalAction", copyCheck, "hxAuthRequest",
       u"Close", one, {"1 32 1 17"}, true},
      {"action inside an action", true, u"DoAdditionalAction", action, "hxAuthRequest",
       u"DoAdditionalAction", {Value::Text(u"SmallReport")}, {"1 24"}, true},
      {"close inside an action without an open module", false, u"DoAdditionalAction", action,
       "hxGetAuthReceipt", u"Close", one, {"1 24"}, false},
      {"close inside a device test", true, u"DeviceTest", two, "hxAuthRequest", u"Close", one,
       {"1 24"}, true},
      {"open inside the test-configuration question", true, u"DeviceTest", two, "hxIsTestSpace",
       u"Open", one, {"1 24"}, true},
      {"close inside Open's module information", true, u"Open", one, "hxGetInfo", u"Close", one,
       {}, true},
      {"settlement inside Open's instance", false, u"Open", one, "hxInitInstance", u"Settlement",
       two, {}, true},
      {"open inside Open's module information, none open before", false, u"Open", one,
       "hxGetInfo", u"Open", one, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Call(u"Close", one).result.boolean);
    if (c.open) OpenOk();
    Reentry reentry;
    reentry.component = component_.get();
    reentry.function = c.function;
    reentry.method = c.inner;
    reentry.args = c.innerArgs;
    hook.Arm(&reentry);
    ClearLog();
    const CallOutcome outer = Call(c.outer, c.outerArgs);
    hook.Disarm();
    ASSERT_TRUE(reentry.ran);
    EXPECT_TRUE(reentry.outcome.called);
    EXPECT_FALSE(reentry.outcome.result.boolean);
    EXPECT_EQ(reentry.code, 489);
    EXPECT_EQ(reentry.error, u"489: В данный момент выполняется другая операция.");
    // The outer call runs to its end, and only its own requests went out.
    EXPECT_TRUE(outer.called);
    EXPECT_TRUE(outer.result.boolean);
    EXPECT_EQ(Requests(), c.requests);
    // A refused Close left the module open, a refused Open left none.
    ClearLog();
    EXPECT_EQ(Call(u"Settlement", two).result.boolean, c.openAfter);
    EXPECT_EQ(Requests().size(), c.openAfter ? 1u : 0u);
  }
  // Refused calls write no parameter but Open's empty device identifier
  // and DeviceTest's description, as their other refusals do.
  struct Written { std::u16string method; std::vector<Value> args; int param; std::u16string text; };
  const Written written[] = {
      {u"Open", {Value::Text(u"kept")}, 0, u""},
      {u"DeviceTest", {Value::Text(u"kept"), Value::Text(u"kept")}, 0,
       u"489: В данный момент выполняется другая операция."},
      {u"PayByPaymentCard", {Value::Text(u"kept"), Value::Text(u"kept"), Value::Float(1),
                             Value::Text(u"kept"), Value::Text(u"kept"), Value::Text(u"kept"),
                             Value::Text(u"kept")}, 6, u"kept"},
      {u"Settlement", {Value::Text(u"kept"), Value::Text(u"kept")}, 1, u"kept"},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(hostcli::ToUtf8(w.method));
    OpenOk();
    Reentry reentry;
    reentry.component = component_.get();
    reentry.function = "hxAuthRequest";
    reentry.method = w.method;
    reentry.args = w.args;
    hook.Arm(&reentry);
    Call(u"EmergencyReversal", one);
    hook.Disarm();
    ASSERT_TRUE(reentry.ran);
    EXPECT_EQ(reentry.code, 489);
    ASSERT_GT(reentry.outcome.params.size(), static_cast<size_t>(w.param));
    EXPECT_EQ(reentry.outcome.params[w.param].text, w.text);
    if (w.method == u"DeviceTest") {
      EXPECT_EQ(reentry.outcome.params[1].text, u"kept");
    }
  }
  // Nothing is left marked: every call runs again.
  ClearLog();
  EXPECT_TRUE(Call(u"Close", one).result.boolean);
  OpenOk();
  EXPECT_TRUE(Call(u"DeviceTest", two).result.boolean);
  EXPECT_TRUE(Call(u"Settlement", two).result.boolean);
  EXPECT_TRUE(Call(u"Close", one).result.boolean);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"1 24", "1 4"}));
}

// ------------------------------------------- the host's floating-point state
// A host built with another run time calls with settings of its own
// (hostcli::kHostFpStates: exceptions unmasked, rounding down or toward
// zero, 24-bit x87 precision, pending flags). An amount is checked the same
// way under every one, and the host gets its settings back exactly from
// every call. Under qemu (the 32-bit route on a kernel that runs no 32-bit
// code) no floating-point exception ever traps: with exceptions unmasked, a
// NaN or huge amount ends the test program with 0xC0000090 or 0xC0000091
// only on the x86_64 twin under 64-bit Wine, when the driver computes under
// the host's settings.


// Field n (from 0) of a request text.
std::string RequestField(const std::string& request, size_t n) {
  std::string field;
  std::istringstream in(request);
  for (size_t i = 0; i <= n; ++i) in >> field;
  return field;
}

TEST_F(GatewayOperations, AmountsAreCheckedTheSameUnderEveryHostState) {
  OpenOk();
  struct Row {
    const char* name;
    HostVariant amount;
    std::optional<std::string> kopecks;  // none: refused, showing `shown`
    std::u16string shown;
  };
  HostVariant boolean;
  host::SetBool(&boolean, true);
  HostVariant empty;
  host::SetEmpty(&empty);
  const Row rows[] = {
      {"quiet NaN (f64)", hostcli::FloatRecordOfBits(0x7FF8000000000000ull), std::nullopt, u"nan"},
      {"signalling NaN (f64)", hostcli::FloatRecordOfBits(0x7FF4000000000000ull), std::nullopt, u"nan"},
      {"quiet NaN (f32)", hostcli::FloatRecordOfBits(0x7FC00000u), std::nullopt, u"nan"},
      {"signalling NaN (f32)", hostcli::FloatRecordOfBits(0x7FA00000u), std::nullopt, u"nan"},
      {"1e308", Float(1e308), std::nullopt, u"1e+308"},
      {"DBL_MAX", Float(DBL_MAX), std::nullopt, u"1.7976931348623157e+308"},
      {"negative", Float(-5), std::nullopt, u"-500"},
      {"-0.005 (0 kopecks)", Float(-0.005), std::nullopt, u"0"},
      {"sub-kopeck below half", Float(0.004), std::nullopt, u"0"},
      // Not a whole number of kopecks: refused, naming the kopecks it rounds to.
      {"sub-kopeck half", Float(0.005), std::nullopt, u"1"},
      {"1.115", Float(1.115), std::nullopt, u"112"},
      {"12.34", Float(12.34), "1234", u""},
      {"text", Wide(u"100"), std::nullopt, u"0"},
      {"boolean", boolean, std::nullopt, u"0"},
      {"empty", empty, std::nullopt, u"0"},
  };
  const struct {
    long method;
    const char* code;
  } operations[] = {
      {host::kPayByPaymentCard, "1"},
      {host::kReturnPaymentByPaymentCard, "3"},
      {host::kCancelPaymentByPaymentCard, "2"},
      {host::kAuthorisationByPaymentCard, "9"},
      {host::kAuthConfirmationByPaymentCard, "10"},
      {host::kCancelAuthorisationByPaymentCard, "2"},
  };
  for (const hostcli::HostFpState& state : hostcli::kHostFpStates) {
    for (const auto& op : operations) {
      for (const Row& r : rows) {
        SCOPED_TRACE(std::string(state.name) + ", operation " + op.code + ", " + r.name);
        ClearLog();
        host::FpControl after;
        const CallOutcome out =
            CallRecords(op.method,
                        {Wide(u""), Wide(u""), r.amount, Wide(u"5"), Wide(u"123456789012"), Wide(u""),
                         Wide(u"")},
                        &state.control, &after);
        EXPECT_EQ(hostcli::Describe(hostcli::AsRead(state.control)), hostcli::Describe(after));
        ASSERT_TRUE(out.called);
        std::u16string text;
        if (r.kopecks) {
          EXPECT_TRUE(out.result.boolean);
          const std::vector<std::string> requests = Requests();
          ASSERT_EQ(requests.size(), 1u);
          EXPECT_EQ(RequestField(requests[0], 1), op.code);
          EXPECT_EQ(RequestField(requests[0], 2), *r.kopecks);
        } else {
          EXPECT_FALSE(out.result.boolean);
          EXPECT_TRUE(Requests().empty());
          EXPECT_EQ(LastError(&text), 484);
          EXPECT_EQ(text, u"484: Неверное значение [" + r.shown + u"] у параметра запроса \"Сумма\"");
        }
      }
    }
  }
}

// A module built with another run time loads that run time's floating-point
// control when it is loaded, at the start of every function and when it is
// unloaded (x87 0x1372, MXCSR 0x1900: invalid operation, division by zero
// and overflow unmasked). None of it reaches the host.
TEST_F(GatewayTest, AModuleThatLoadsItsOwnFloatingPointControlLeavesTheHostsAsItWas) {
  Scenario("fp_control=1372 1900\nreceipt=SUM {amount}\n");
  // The stand-in does load it, at attach and at detach (its control words;
  // the flags the loader's own code leaves do not matter here).
  const auto controlOf = [](const host::FpControl& c) {
    return hostcli::Describe({c.x87Control, 0, c.mxcsr & ~0x3Fu});
  };
  const std::string module = controlOf({0x1372, 0, 0x1900});
  const host::FpControl defaultState = hostcli::kHostFpStates[0].control;
  HMODULE library = nullptr;
  EXPECT_EQ(module, controlOf(hostcli::UnderHostFpState(defaultState, [&] {
              library = LoadLibraryW(hostcli::NativePath(StandInPath()).c_str());
            })));
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(module, controlOf(hostcli::UnderHostFpState(defaultState, [&] { FreeLibrary(library); })));

  // Installed where the component looks at creation and for its description.
  Install("C:\\VZT", "C:\\VZT");
  // The driver's library stays loaded from here on: its first load in the
  // process brings in system libraries whose start-up code may leave flags
  // of its own, which is no call into the driver.
  const std::string driverPath = BinFolder() + hostcli::LibraryFileName("HolvexNativeAPIZemvo");
  const HMODULE driver = LoadLibraryW(hostcli::NativePath(driverPath).c_str());
  ASSERT_NE(driver, nullptr);
  for (const hostcli::HostFpState& state : hostcli::kHostFpStates) {
    SCOPED_TRACE(state.name);
    const std::string expected = hostcli::Describe(hostcli::AsRead(state.control));
    CallOutcome out;
    auto under = [&](const std::string& step, const auto& f) {
      SCOPED_TRACE(step);
      EXPECT_EQ(expected, hostcli::Describe(hostcli::UnderHostFpState(state.control, f)));
    };
    std::string error;
    under("GetClassObject", [&] {
      component_ = hostcli::NativeComponent::Open(driverPath, u"CHolvexNative", &error);
    });
    ASSERT_TRUE(component_) << error;
    under("Init", [&] { component_->Init(); });
    under("GetDescription", [&] {
      out = Call(u"GetDescription", {Value::Text(u""), Value::Text(u""), Value::Text(u""), Value::Int(0),
                                     Value::Bool(false), Value::Bool(false), Value::Text(u"")});
    });
    EXPECT_TRUE(out.result.boolean);
    under("SetParameter", [&] {
      out = Call(u"SetParameter", {Value::Text(u"EcrNumber"), Value::Float(2.0)});
    });
    under("DeviceTest", [&] { out = Call(u"DeviceTest", {Value::Text(u""), Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("Open", [&] { out = Call(u"Open", {Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    for (const char16_t* method :
         {u"PayByPaymentCard", u"ReturnPaymentByPaymentCard", u"CancelPaymentByPaymentCard",
          u"AuthorisationByPaymentCard", u"AuthConfirmationByPaymentCard",
          u"CancelAuthorisationByPaymentCard"}) {
      ClearLog();
      under(hostcli::ToUtf8(method), [&] {
        out = Card(method, Value::Float(12.34), u"5", u"123456789012");
      });
      EXPECT_TRUE(out.result.boolean) << hostcli::ToUtf8(method);
      EXPECT_EQ(out.params[6].text, u"SUM 12.34\n[cut]\nSUM 12.34") << hostcli::ToUtf8(method);
    }
    under("EmergencyReversal", [&] { out = Call(u"EmergencyReversal", {Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("Settlement", [&] { out = Call(u"Settlement", {Value::Text(u""), Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("GetPropVal", [&] {
      Value v;
      component_->GetPropVal(component_->FindProp(u"EcrNumber"), &v);
    });
    under("Close", [&] { out = Call(u"Close", {Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    // Destroyed with the module open: its unload runs in DestroyObject.
    under("Open again", [&] { out = Call(u"Open", {Value::Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("Done and DestroyObject", [&] {
      component_->Done();
      component_.reset();
    });
  }
  FreeLibrary(driver);
}

}  // namespace
}  // namespace gateway_test
