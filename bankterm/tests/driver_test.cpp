// The driver reached as the host reaches it: the stand-in host loads
// KordanAcquiringTerminalNative.dll, binds "KordanAcquiringTerminal" and
// calls it; the gate.dll stand-in next to it answers from a scenario file and
// logs every call with its request bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "acquiring_contract.h"
#include "component_base.h"
#include "gate_blocks.h"
#include "host_fp_state.h"
#include "host_variant.h"
#include "native_component.h"
#include "paths.h"
#include "slot_call.h"
#include "tls_slots_kept.h"

namespace bankterm {
namespace {

using hostcli::CallOutcome;
using hostcli::NativeComponent;
using hostcli::Value;

const char16_t kNotConnected[] = u"Перед выполнением операции необходимо вызвать функцию Подключить.";
const char16_t kLoadFailed[] =
    u"Ошибка при загрузке gate.dll. Проверьте корректность пути к дистрибутиву.";
const char16_t kBusy[] = u"В данный момент выполняется другая операция.";

std::string DriverPath() {
  return hostcli::ExecutableFolder() + hostcli::LibraryFileName("KordanAcquiringTerminalNative");
}

// The bin folder without its trailing backslash: SetParameter adds it.
std::u16string BinFolderWithoutSlash() {
  std::string folder = hostcli::ExecutableFolder();
  folder.pop_back();
  return hostcli::FromUtf8(folder);
}

// The stand-in gate.dll next to the tests, when the process has it loaded.
HMODULE GateModule() {
  const std::string path = hostcli::ExecutableFolder() + "gate.dll";
  return GetModuleHandleW(hostcli::NativePath(path).c_str());
}

struct LoggedCall {
  uint32_t code = 0;
  std::vector<unsigned char> ext;  // block B of a card operation
  std::vector<unsigned char> req;  // the request block
};

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  if (hex == "-") return bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The stand-in's scenario and log, one pair per test process so that the
// default and the Russian run do not share them.
class GateFiles {
 public:
  GateFiles() {
    const std::string stem =
        hostcli::ExecutableFolder() + "bankterm-test-" + std::to_string(GetCurrentProcessId());
    scenario_ = stem + ".scenario";
    log_ = stem + ".log";
    SetEnvironmentVariableW(L"GATE_SIM_SCENARIO", hostcli::NativePath(scenario_).c_str());
    SetEnvironmentVariableW(L"GATE_SIM_LOG", hostcli::NativePath(log_).c_str());
    Write("");
    ClearLog();
  }
  ~GateFiles() {
    DeleteFileW(hostcli::NativePath(scenario_).c_str());
    DeleteFileW(hostcli::NativePath(log_).c_str());
  }
  void Write(const std::string& scenario) {
    std::ofstream(hostcli::NativePath(scenario_).c_str(), std::ios::binary | std::ios::trunc) << scenario;
  }
  void ClearLog() { std::ofstream(hostcli::NativePath(log_).c_str(), std::ios::binary | std::ios::trunc); }
  std::vector<LoggedCall> Calls() const {
    std::vector<LoggedCall> calls;
    std::ifstream in(hostcli::NativePath(log_).c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      LoggedCall call;
      std::string ext, req;
      words >> call.code >> ext >> req;
      call.ext = FromHex(ext.substr(4));
      call.req = FromHex(req.substr(4));
      calls.push_back(call);
    }
    return calls;
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const auto& c : Calls()) codes.push_back(c.code);
    return codes;
  }
  // The last logged call with this code; fails the test when there is none.
  LoggedCall Last(uint32_t code) const {
    LoggedCall found;
    bool any = false;
    for (const auto& c : Calls()) {
      if (c.code == code) {
        found = c;
        any = true;
      }
    }
    EXPECT_TRUE(any) << "no call with code " << code;
    return found;
  }

 private:
  std::string scenario_;
  std::string log_;
};

Value Text(const std::u16string& t) { return Value::Text(t); }

std::vector<Value> CardArgs(const Value& amount, const std::u16string& card = u"",
                            const std::u16string& rrn = u"", const std::u16string& auth = u"") {
  return {Text(u""), Text(card), amount, Text(u""), Text(rrn), Text(auth), Text(u"")};
}
std::vector<Value> CardArgs(double amount, const std::u16string& card = u"",
                            const std::u16string& rrn = u"", const std::u16string& auth = u"") {
  return CardArgs(Value::Float(amount), card, rrn, auth);
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    component_ = NativeComponent::Open(DriverPath(), u"KordanAcquiringTerminal", &error);
    ASSERT_NE(component_, nullptr) << error;
    ASSERT_TRUE(component_->Init());
  }
  void TearDown() override {
    if (component_) {
      component_->Done();
      EXPECT_TRUE(component_->memory().Faults().empty());
    }
  }

  CallOutcome Call(const std::u16string& name, const std::vector<Value>& args = {}) {
    CallOutcome out = component_->Call(name, args);
    EXPECT_TRUE(out.called) << hostcli::ToUtf8(name);
    return out;
  }
  bool Set(const std::u16string& name, const Value& value) {
    return Call(u"SetParameter", {Text(name), value}).result.boolean;
  }
  bool Open() {
    Set(u"DistribPath", Text(BinFolderWithoutSlash()));
    return Call(u"Open", {Text(u"")}).result.boolean;
  }
  std::u16string LastError() {
    CallOutcome out = Call(u"GetLastError", {Text(u"")});
    EXPECT_EQ(out.result.kind, Value::Kind::Integer);
    EXPECT_EQ(out.result.integer, 0);
    return out.params[0].text;
  }

  GateFiles gate_;
  std::unique_ptr<NativeComponent> component_;
};

// --- Binding and the slots the host asks first ---------------------------

TEST_F(Driver, BindsUnderItsClassNameAndAnswersTheFixedSlots) {
  EXPECT_EQ(component_->Info(), "2000");
  EXPECT_EQ(component_->ExtensionName(), u"KordanAcquiringTerminal");
  EXPECT_EQ(component_->connection().queueDepths, std::vector<HostLong>{4096});
  EXPECT_EQ(component_->MethodCount(), 19);
  EXPECT_EQ(component_->PropCount(), 0);
  EXPECT_EQ(component_->FindProp(u"Department"), -1);

  const auto& lib = component_->library();
  const HostChar* names = lib.GetClassNames();
  EXPECT_EQ(std::u16string(names), u"KordanAcquiringTerminal");
  EXPECT_EQ(lib.GetClassNames(), names);
  IComponentBase* other = nullptr;
  EXPECT_EQ(lib.GetClassObject(u"kordanAcquiringTerminal", &other), 0);
  EXPECT_EQ(other, nullptr);
  IComponentBase* set = component_->raw();
  EXPECT_EQ(lib.GetClassObject(u"KordanAcquiringTerminal", &set), 0);
  EXPECT_EQ(set, component_->raw());
  IComponentBase* none = nullptr;
  EXPECT_EQ(lib.DestroyObject(&none), -1);
}

TEST_F(Driver, InitAnswersWhatTheQueueDepthCallAnswers) {
  IComponentBase* raw = component_->raw();
  EXPECT_FALSE(raw->Init(nullptr));
  component_->connection().queueDepthAnswer = false;
  EXPECT_FALSE(raw->Init(&component_->connection()));
  component_->connection().queueDepthAnswer = true;
  EXPECT_TRUE(raw->Init(&component_->connection()));
}

TEST_F(Driver, MethodTablesAndCounts) {
  EXPECT_EQ(component_->FindMethod(u"ОплатитьПлатежнойКартой"), 10);
  EXPECT_EQ(component_->FindMethod(u"PayByPaymentCard"), 10);
  EXPECT_EQ(component_->FindMethod(u"paybypaymentcard"), -1);
  const long counts[] = {0, 7, 1, 1, 2, 1, 1, 2, 1, 1, 7, 7, 7, 7, 7, 7, 1, 2, 0};
  for (long i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(component_->ParamCount(i), counts[i]);
    EXPECT_TRUE(component_->HasRetVal(i));
  }
  EXPECT_EQ(component_->ParamCount(19), 0);
  IComponentBase* raw = component_->raw();
  EXPECT_EQ(raw->GetMethodName(19, 0), nullptr);
  EXPECT_EQ(raw->GetMethodName(-1, 0), nullptr);
  EXPECT_EQ(raw->GetMethodName(0, 2), nullptr);
  EXPECT_EQ(component_->MethodName(17, 1), u"ИтогиДняПоКартам");
  EXPECT_EQ(component_->MethodName(17, 0), u"Settlement");
}

TEST_F(Driver, UnhandledIndicesAndProcedureCallsRunNothing) {
  IComponentBase* raw = component_->raw();
  HostVariant result;
  host::SetInt32(&result, 77);
  HostVariant param[1];
  host::SetEmpty(&param[0]);
  EXPECT_FALSE(raw->CallAsFunc(9, &result, param, 1));
  EXPECT_EQ(result.vt, VariantInt32);
  EXPECT_EQ(result.int32Value, 77);
  EXPECT_FALSE(raw->CallAsFunc(19, &result, param, 1));
  EXPECT_FALSE(raw->CallAsProc(0, param, 0));
  // A shorter array than the method declares is refused, nothing written.
  EXPECT_FALSE(raw->CallAsFunc(1, &result, param, 1));
  EXPECT_EQ(param[0].vt, VariantEmpty);
}

TEST_F(Driver, VersionAndTextsNeedHostMemory) {
  EXPECT_EQ(Call(u"GetVersion").result.text, u"1.0.2.2");
  IComponentBase* raw = component_->raw();
  // Refused block: the result becomes a null text of length 0, the call false.
  HostVariant result;
  host::SetInt32(&result, 77);
  component_->memory().RefuseNext(1);
  EXPECT_FALSE(raw->CallAsFunc(0, &result, nullptr, 0));
  EXPECT_EQ(result.vt, VariantWideText);
  EXPECT_EQ(result.wideText.text, nullptr);
  EXPECT_EQ(result.wideText.length, 0u);
  HostChar* name = reinterpret_cast<HostChar*>(1);
  component_->memory().RefuseNext(1);
  EXPECT_FALSE(raw->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
}

// --- Description and settings in the thread's language --------------------

bool ThreadIsRussian() { return PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())) == 0x19; }

TEST(Locale, TheRussianRunHasARussianThreadLocale) {
  char value[64] = {};
  GetEnvironmentVariableA("LC_ALL", value, sizeof value);
  EXPECT_EQ(std::string(value).rfind("ru_RU", 0) == 0, ThreadIsRussian()) << value;
}

const char16_t kEnglishXml[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Settings><Page Caption=\"Parameters\">"
    u"<Group Caption=\"Connection parameters\">"
    u"<Parameter Name=\"DistribPath\" Caption=\"Distributive path\" Description=\"Path to folder, "
    u"containing library gate.dll\" TypeValue=\"String\" DefaultValue=\"C:\\KORDANBANK\\MORELL\\\">"
    u"</Parameter>"
    u"<Parameter Name=\"CutSequence\" Caption=\"Partial cut sequence\" Description=\"Partial cut "
    u"symbol sewuence in hexadecimal format\" TypeValue=\"String\" DefaultValue=\"22\"></Parameter>"
    u"<Parameter Name=\"Department\" Caption=\"Department number\" Description=\"Department for all "
    u"operations. 0 - first department, -1 - select from menu for every operation\" "
    u"TypeValue=\"Number\" DefaultValue=\"0\"></Parameter>"
    u"<Parameter Name=\"PrintSlipOnTerminal\" Caption=\"Print slip on terminal\" "
    u"Description=\"Terminal will print documents on it's own printer\" TypeValue=\"Boolean\" "
    u"DefaultValue=\"false\"></Parameter></Group></Page></Settings>";

TEST_F(Driver, DescriptionAndSettingsFollowTheThreadLocale) {
  std::vector<Value> seven(7, Text(u""));
  CallOutcome before = Call(u"GetDescription", seven);
  EXPECT_EQ(before.params[0].text, u"Zemvo: Kordanbank acquiring terminal driver");
  EXPECT_EQ(Call(u"GetParameters", {Text(u"")}).params[0].text, kEnglishXml);

  component_->SetLocale(u"en_US");  // the text passed does not decide
  CallOutcome after = Call(u"GetDescription", seven);
  const std::u16string xml = Call(u"GetParameters", {Text(u"")}).params[0].text;
  if (ThreadIsRussian()) {
    EXPECT_EQ(after.params[0].text, u"Земво: Драйвер эквайрингового терминала Корданбанк");
    EXPECT_EQ(after.params[1].text,
              u"Драйвер для проведения платежных операций на эквайринговых терминалах Корданбанк");
    EXPECT_NE(xml.find(u"<Page Caption=\"Параметры\"><Group Caption=\"Параметры подключения\">"),
              std::u16string::npos);
    EXPECT_NE(xml.find(u"параметр &quot;Последовальность в конце чека&quot; в tlv\""),
              std::u16string::npos);
  } else {
    EXPECT_EQ(after.params[0].text, u"Zemvo: Kordanbank acquiring terminal driver");
    EXPECT_EQ(xml, kEnglishXml);
  }
  EXPECT_EQ(after.params[2].text, u"ЭквайринговыйТерминал");
  EXPECT_EQ(after.params[3].integer, 2001);
  EXPECT_TRUE(after.params[4].boolean);
  EXPECT_TRUE(after.params[5].boolean);
  EXPECT_EQ(after.params[6].kind, Value::Kind::Text);
  EXPECT_EQ(after.params[6].text, u"");
  EXPECT_TRUE(after.result.boolean);
}

// SetLocale hands the run time only a name it takes safely; the component
// goes on as before whatever text the host gives.
TEST_F(Driver, SetLocaleTakesAnyTextTheHostGives) {
  const std::u16string names[] = {
      u"LC_CTYPE=" + std::u16string(400, u'a') + u";LC_NUMERIC=C",  // the run time faults on it
      std::u16string(1000, u'x'),
      u"русский",
      u"",
      u"ru_RU",
  };
  std::vector<Value> seven(7, Text(u""));
  for (const std::u16string& name : names) {
    SCOPED_TRACE(hostcli::ToUtf8(name.substr(0, 20)));
    component_->SetLocale(name);
    EXPECT_EQ(Call(u"GetDescription", seven).params[0].text,
              ThreadIsRussian() ? u"Земво: Драйвер эквайрингового терминала Корданбанк"
                                : u"Zemvo: Kordanbank acquiring terminal driver");
  }
}

TEST(VersionResource, EnglishAndRussianBlocks) {
  const std::wstring path = hostcli::NativePath(DriverPath());
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00020002u);
  auto value = [&](const wchar_t* key) {
    wchar_t* text = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&text), &n)) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(text));
  };
  EXPECT_EQ(value(L"\\StringFileInfo\\040904B0\\FileDescription"),
            u"Zemvo: Kordanbank acquiring terminal driver");
  EXPECT_EQ(value(L"\\StringFileInfo\\041904B0\\FileDescription"),
            u"Земво: Драйвер эквайрингового терминала Корданбанк");
  EXPECT_EQ(value(L"\\StringFileInfo\\041904B0\\ProductName"), u"KordanAcquiringTerminalNative");
  EXPECT_EQ(value(L"\\StringFileInfo\\040904B0\\OriginalFilename"), u"KordanAcquiringTerminalNative.dll");
  EXPECT_EQ(value(L"\\StringFileInfo\\040904B0\\ProductVersion"), u"1.0.2.2");
}

// --- Settings -------------------------------------------------------------

TEST_F(Driver, SetParameterAnswersWhetherTheValueWasTaken) {
  const struct {
    const char* name;
    std::u16string key;
    Value value;
    bool taken;
  } cases[] = {
      {"folder", u"DistribPath", Text(u"C:\\nowhere"), true},
      {"folder not text", u"DistribPath", Value::Int(1), false},
      {"cut", u"CutSequence", Text(u"1B69"), true},
      {"department float", u"Department", Value::Float(7.9), true},
      {"department int", u"Department", Value::Int(-1), true},
      {"department 32-bit float", u"Department", Value::Float32(7.9f), true},
      {"department 64-bit int", u"Department", Value::Int64(3), true},
      {"department 64-bit int past int32", u"Department", Value::Int64(int64_t{1} << 32), false},
      {"department text", u"Department", Text(u"5"), false},
      {"department boolean", u"Department", Value::Bool(true), false},
      {"print bool", u"PrintSlipOnTerminal", Value::Bool(true), true},
      {"print int", u"PrintSlipOnTerminal", Value::Int(0), false},
      {"equipment type", u"EquipmentType", Text(u"x"), true},
      {"unknown key", u"Port", Text(u"COM1"), false},
      {"key in other case", u"department", Value::Int(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set(c.key, c.value), c.taken);
  }
  // The integer did not change the print setting taken before it.
  EXPECT_TRUE(Call(u"PrintSlipOnTerminal").result.boolean);
}

TEST_F(Driver, PrintSettingTakesAnyNonZeroByteAsTrue) {
  const struct {
    unsigned char byte;
    bool print;
  } rows[] = {{0x00, false}, {0xFF, true}, {0x00, false}, {0x80, true}, {0x00, false}, {0x01, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.byte));
    EXPECT_TRUE(Set(u"PrintSlipOnTerminal", Value::BoolByte(r.byte)));
    EXPECT_EQ(Call(u"PrintSlipOnTerminal").result.boolean, r.print);
  }
}

TEST_F(Driver, DepartmentGoesIntoEveryCardOperation) {
  ASSERT_TRUE(Open());
  const struct {
    const char* name;
    Value value;
    uint32_t sent;
  } cases[] = {
      {"float truncated", Value::Float(7.9), 7},
      {"negative integer", Value::Int(-1), 0xFFFFFFFFu},
      {"text changes nothing", Text(u"3"), 0xFFFFFFFFu},
      // Each number read as the type it comes as.
      {"32-bit float truncated", Value::Float32(5.9f), 5},
      {"64-bit integer", Value::Int64(12), 12},
      {"64-bit integer past int32 changes nothing", Value::Int64(int64_t{1} << 32), 12},
      {"negative 32-bit float", Value::Float32(-2.5f), 0xFFFFFFFEu},
      {"boolean changes nothing", Value::Bool(true), 0xFFFFFFFEu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set(u"Department", c.value);
    ASSERT_TRUE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
    EXPECT_EQ(GetUint32(&gate_.Last(4000).ext[420]), c.sent);
  }
}

TEST_F(Driver, PrintSlipOnTerminalFalseHandsOverTheLastLibraryError) {
  EXPECT_FALSE(Call(u"PrintSlipOnTerminal").result.boolean);
  EXPECT_EQ(LastError(), u"");  // nothing has failed yet
  // Fails: the folder holds no gate.dll.
  Set(u"DistribPath", Text(u"C:\\no such folder"));
  EXPECT_FALSE(Call(u"Open", {Text(u"")}).result.boolean);
  ASSERT_EQ(LastError(), kLoadFailed);
  EXPECT_FALSE(Call(u"PrintSlipOnTerminal").result.boolean);
  EXPECT_EQ(LastError(), kLoadFailed);
  Set(u"PrintSlipOnTerminal", Value::Bool(true));
  EXPECT_TRUE(Call(u"PrintSlipOnTerminal").result.boolean);
  EXPECT_EQ(LastError(), kLoadFailed);  // a success changes no text
  EXPECT_TRUE(gate_.Calls().empty());  // never sent to the library
}

// --- Open, Close, DeviceTest ----------------------------------------------

TEST_F(Driver, OpenNumbersItsIdentifiersInHex) {
  Set(u"DistribPath", Text(u"C:\\no such folder"));
  for (int i = 1; i <= 26; ++i) {
    CallOutcome out = Call(u"Open", {Text(u"")});
    EXPECT_FALSE(out.result.boolean);
    if (i == 1) {
      EXPECT_EQ(out.params[0].text, u"KordanAcquiringTerminal#1");
    } else if (i == 2) {
      EXPECT_EQ(out.params[0].text, u"KordanAcquiringTerminal#2");
    } else if (i == 26) {
      EXPECT_EQ(out.params[0].text, u"KordanAcquiringTerminal#1a");
    }
  }
}

TEST_F(Driver, FailedOpenAndCloseLeaveTheirTexts) {
  Set(u"DistribPath", Text(u"C:\\no such folder"));
  EXPECT_FALSE(Call(u"Open", {Text(u"")}).result.boolean);
  EXPECT_EQ(LastError(), kLoadFailed);
  CallOutcome test = Call(u"DeviceTest", {Text(u""), Text(u"")});
  EXPECT_FALSE(test.result.boolean);
  EXPECT_EQ(test.params[0].text, kLoadFailed);
  EXPECT_EQ(test.params[1].text, u"");
  // Closing what is not connected replaces the load error.
  EXPECT_FALSE(Call(u"Close", {Text(u"")}).result.boolean);
  EXPECT_EQ(LastError(), kNotConnected);
  // A successful Open and Close leave the last failure's text in place.
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Call(u"Close", {Text(u"")}).result.boolean);
  EXPECT_EQ(LastError(), kNotConnected);
}

TEST_F(Driver, OpenSendsInitialiseCountAndList) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(gate_.Codes(), (std::vector<uint32_t>{0, 2, 3}));
  const LoggedCall init = gate_.Last(0);
  ASSERT_EQ(init.req.size(), 8u);
  EXPECT_EQ(GetUint32(&init.req[0]), 0x30101u);
  EXPECT_EQ(GetUint32(&init.req[4]), 0u);
  EXPECT_TRUE(Call(u"Close", {Text(u"")}).result.boolean);
  EXPECT_EQ(gate_.Codes().back(), 1u);
  // Closed: operations fail with the not-connected text.
  gate_.ClearLog();
  EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
  EXPECT_EQ(LastError(), kNotConnected);
  EXPECT_TRUE(gate_.Calls().empty());
}

TEST_F(Driver, ConnectFailuresGiveTheirTexts) {
  std::string noExport = hostcli::ExecutableFolder() + "gate-noexport\\";
  const struct {
    const char* name;
    std::u16string folder;
    std::string scenario;
    std::u16string text;
  } cases[] = {
      {"no entry point", hostcli::FromUtf8(noExport), "", u"Не найдена функция call_kd_kernel."},
      {"initialisation refused", BinFolderWithoutSlash(), "result 0 0 3\n",
       u"Ошибка при инициализации драйвера."},
      {"initialisation call error", BinFolderWithoutSlash(), "result 0 9 0\n",
       u"Ошибка при инициализации драйвера."},
      {"empty list", BinFolderWithoutSlash(), "supported\n",
       u"Ошибка при получении списка поддерживаемых функций."},
      {"list call fails", BinFolderWithoutSlash(), "result 3 1 0\n",
       u"Ошибка при получении списка поддерживаемых функций."},
      {"fault in initialisation", BinFolderWithoutSlash(), "fault 0 access-violation\n",
       u"Исключение при работе функции Подключить."},
      {"fault in the count", BinFolderWithoutSlash(), "fault 2 access-violation\n",
       u"Исключение при работе функции Подключить."},
      {"fault in the list", BinFolderWithoutSlash(), "fault 3 msvc-exception\n",
       u"Исключение при работе функции Подключить."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write(c.scenario);
    Set(u"DistribPath", Text(c.folder));
    CallOutcome test = Call(u"DeviceTest", {Text(u""), Text(u"")});
    EXPECT_FALSE(test.result.boolean);
    EXPECT_EQ(test.params[0].text, c.text);
  }
}

// A host whose allocator calls the component again while a text is handed
// over: the host gets the text as it was when it asked, although the inner
// calls (through a faulting gate.dll) replace the component's last error
// meanwhile, and the next call gets the new one.
TEST_F(Driver, ATextIsHandedOverAsItWasWhenTheHostsAllocatorCallsBack) {
  const std::u16string kPayFault = u"Исключение при работе функции ОплатитьПлатежнойКартой.";
  const std::u16string kOpenFault = u"Исключение при работе функции Подключить.";
  const struct {
    const char* name;
    std::u16string method;       // the outer call
    std::vector<Value> args;
    size_t param;                // the text it hands over
    std::u16string before;       // the last error when it is called
    std::u16string handedOver;   // what the host must get there
  } cases[] = {
      {"GetLastError", u"GetLastError", {Text(u"")}, 0, kNotConnected, kNotConnected},
      {"a failing DeviceTest", u"DeviceTest", {Text(u""), Text(u"")}, 0, kNotConnected, kOpenFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write("");
    Call(u"Close", {Text(u"")});
    EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
    ASSERT_EQ(LastError(), c.before);
    if (c.method == u"DeviceTest") gate_.Write("fault 0 access-violation\n");
    std::u16string inner;
    component_->memory().CallBackOnNextAllocation([&] {
      gate_.Write("fault 4000 access-violation\n");
      EXPECT_TRUE(Open());
      Call(u"EmergencyReversal", {Text(u"")});
      EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
      inner = LastError();
    });
    const CallOutcome out = Call(c.method, c.args);
    ASSERT_EQ(inner, kPayFault);  // the host's allocator did call back
    EXPECT_EQ(out.params[c.param].text, c.handedOver);
    EXPECT_EQ(LastError(), kPayFault);
  }
}

// The host creates the component for an operation and destroys it after,
// and the library goes with it; the driver loads gate.dll at each Open and
// unloads it at Close. 50 rounds of either leave every thread-local slot free.
TEST(RepeatedLoad, TheDriverLibraryKeepsNoSlot) {
  const long kept = hostcli::TlsSlotsKeptBy(50, [] {
    std::string error;
    const std::unique_ptr<NativeComponent> c =
        NativeComponent::Open(DriverPath(), u"KordanAcquiringTerminal", &error);
    ASSERT_NE(c, nullptr) << error;
    EXPECT_TRUE(c->Init());
    c->Done();
  });
  EXPECT_EQ(kept, 0);
}

TEST_F(Driver, GateLoadedAtEachOpenKeepsNoSlot) {
  const long kept = hostcli::TlsSlotsKeptBy(50, [this] {
    ASSERT_TRUE(Open());
    EXPECT_NE(GateModule(), nullptr);
    EXPECT_TRUE(Call(u"Close", {Text(u"")}).result.boolean);
    EXPECT_EQ(GateModule(), nullptr);
  });
  EXPECT_EQ(kept, 0);
}

// A connection that failed half way: from a bound library on, Close still
// sends the close code and releases it; before that there is nothing to close.
TEST_F(Driver, CloseAfterAHalfConnection) {
  const std::string noExport = hostcli::ExecutableFolder() + "gate-noexport\\";
  const std::wstring noExportGate =
      hostcli::NativePath(noExport) + L"gate.dll";
  const struct {
    const char* name;
    std::u16string folder;
    std::string scenario;
    bool closed;
  } cases[] = {
      {"no entry point", hostcli::FromUtf8(noExport), "", false},
      {"initialisation refused", BinFolderWithoutSlash(), "result 0 0 3\n", true},
      {"empty list", BinFolderWithoutSlash(), "supported\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write(c.scenario);
    Set(u"DistribPath", Text(c.folder));
    ASSERT_FALSE(Call(u"Open", {Text(u"")}).result.boolean);
    if (c.closed) {
      // Bound with no supported code: operations are refused as unsupported.
      EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
      EXPECT_EQ(LastError(), u"Операция с кодом 4000 не поддерживается драйвером Корданбанк.");
    }
    gate_.ClearLog();
    EXPECT_EQ(Call(u"Close", {Text(u"")}).result.boolean, c.closed);
    if (c.closed) {
      EXPECT_EQ(gate_.Codes(), std::vector<uint32_t>{1});
      EXPECT_EQ(GateModule(), nullptr);  // released
      EXPECT_FALSE(Call(u"Close", {Text(u"")}).result.boolean);
    } else {
      // Nothing bound: nothing sent, and the loaded library stays loaded.
      EXPECT_EQ(LastError(), kNotConnected);
      EXPECT_NE(GetModuleHandleW(noExportGate.c_str()), nullptr);
    }
    EXPECT_EQ(LastError(), kNotConnected);
  }
}

TEST_F(Driver, DeviceTestPicksTheNewerTestFromProtocol23) {
  const struct {
    const char* name;
    std::string scenario;
    bool ok;
    uint32_t code;
    size_t requestSize;
  } cases[] = {
      {"protocol 23 adds 7003", "protocol 23\nsupported 0 1 2 3 4 5 14 4000\n", true, 7003, 64},
      {"protocol 22 uses 5002", "protocol 22\nsupported 0 1 2 3 5002\n", true, 5002, 42},
      {"listed 7003 under 22", "protocol 22\nsupported 1 5002 7003\n", true, 7003, 64},
      {"neither", "protocol 22\nsupported 1 4000\n", false, 0, 0},
  };
  Set(u"DistribPath", Text(BinFolderWithoutSlash()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write(c.scenario);
    gate_.ClearLog();
    CallOutcome test = Call(u"DeviceTest", {Text(u""), Text(u"")});
    EXPECT_EQ(test.result.boolean, c.ok);
    const std::vector<uint32_t> codes = gate_.Codes();
    if (c.ok) {
      EXPECT_EQ(codes, (std::vector<uint32_t>{0, 2, 3, c.code, 1}));
      EXPECT_EQ(gate_.Last(c.code).req, std::vector<unsigned char>(c.requestSize, 0));
    } else {
      EXPECT_EQ(codes, (std::vector<uint32_t>{0, 2, 3, 1}));  // no test call at all
      EXPECT_EQ(test.params[0].text,
                u"Тестовые операции с кодами 7003 и 5002не поддерживаются драйвером Корданбанк.");
    }
  }
}

TEST_F(Driver, DeviceTestOnAnOpenComponentLeavesItDisconnected) {
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Call(u"DeviceTest", {Text(u""), Text(u"")}).result.boolean);
  EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
  EXPECT_EQ(LastError(), kNotConnected);
}

// --- Card operations ------------------------------------------------------

TEST_F(Driver, PaymentEndToEndWithItsSlipCleanedAndCut) {
  gate_.Write(
      "answer card 4276380012345678\nanswer rrn 612345678901\nanswer auth 4F2A19\n"
      "answer receipt 17\n"
      "slip \\x22\\x0e~BКОРДАНБАНК~b\\x0f\\nОПЛАТА 12.34\\n\\x22\\x1b~iКОПИЯ\\n\\x22\n");
  Set(u"CutSequence", Text(u"22"));
  Set(u"Department", Value::Int(3));
  ASSERT_TRUE(Open());
  gate_.ClearLog();
  CallOutcome pay = Call(u"ОплатитьПлатежнойКартой",
                         {Text(u"KordanAcquiringTerminal#1"), Text(u""), Value::Float(12.34),
                          Text(u"5"), Text(u""), Text(u""), Text(u"")});
  ASSERT_TRUE(pay.result.boolean);
  EXPECT_EQ(pay.params[1].text, u"427638***5678");
  EXPECT_EQ(pay.params[2].number, 12.34);  // not written
  EXPECT_EQ(pay.params[3].text, u"17");
  EXPECT_EQ(pay.params[4].text, u"612345678901");
  EXPECT_EQ(pay.params[5].text, u"4F2A19");
  EXPECT_EQ(pay.params[6].text, u"КОРДАНБАНК\nОПЛАТА 12.34\n[cut]\nКОПИЯ\n");

  EXPECT_EQ(gate_.Codes(), (std::vector<uint32_t>{4000, 4, 5}));
  const LoggedCall call = gate_.Last(4000);
  ASSERT_EQ(call.req.size(), kBlockASize);
  ASSERT_EQ(call.ext.size(), kBlockBSize);
  EXPECT_EQ(GetUint32(&call.req[0]), 1234u);
  EXPECT_EQ(std::vector<unsigned char>(call.req.begin() + 4, call.req.end()),
            std::vector<unsigned char>(42, 0));  // a payment sends no QSELECT
  EXPECT_EQ(GetUint32(&call.ext[0]), 1476u);
  EXPECT_EQ(GetUint32(&call.ext[420]), 3u);
}

// Whole kopecks, rounded half up after the product is formed in binary
// floating point; the stand-in's slip shows the amount it was asked for.
TEST_F(Driver, AmountsGoInAsKopecks) {
  gate_.Write("slip {amount}\n");
  ASSERT_TRUE(Open());
  const struct {
    double amount;
    uint32_t kopecks;
    std::u16string slip;
  } cases[] = {
      {12.34, 1234, u"12.34"},
      {0.005, 1, u"0.01"},
      {0, 0, u"0.00"},
      {0.004, 0, u"0.00"},
      {1.005, 100, u"1.00"},  // 100.49999999999999 before the half is added
      {42949672.95, 4294967295u, u"42949672.95"},
      // Half kopecks, rounded in 64-bit floating point on both widths
      // (extended precision would give 111, 267 and 1).
      {1.115, 112, u"1.12"},
      {2.675, 268, u"2.68"},
      {0.015, 2, u"0.02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    CallOutcome pay = Call(u"PayByPaymentCard", CardArgs(c.amount));
    ASSERT_TRUE(pay.result.boolean);
    EXPECT_EQ(GetUint32(&gate_.Last(4000).req[0]), c.kopecks);
    EXPECT_EQ(pay.params[6].text, c.slip);
  }
}

// An amount whose kopecks block A's unsigned 32-bit field cannot hold is
// refused before anything is sent, never sent as another amount; so is an
// amount below 0 that rounds to 0 kopecks.
TEST_F(Driver, AmountsThatDoNotFitAreRefused) {
  ASSERT_TRUE(Open());
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double amount;
    std::u16string shown;
  } cases[] = {
      {42949672.96, u"42949672.96"},
      {-0.01, u"-0.01"},
      {-0.005, u"-0.005"},
      {std::numeric_limits<double>::quiet_NaN(), u"nan"},
      {inf, u"inf"},
      {-inf, u"-inf"},
      {1e20, u"1e+20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hostcli::ToUtf8(c.shown));
    gate_.ClearLog();
    CallOutcome pay = Call(u"PayByPaymentCard", CardArgs(c.amount, u"4111111111111111"));
    EXPECT_FALSE(pay.result.boolean);
    EXPECT_TRUE(gate_.Calls().empty());
    EXPECT_EQ(LastError(), u"Ошибка при выполнении функции ОплатитьПлатежнойКартой, недопустимая "
                           u"сумма " + c.shown + u" (допустимо от 0 до 42949672.95).");
    EXPECT_EQ(pay.params[1].text, u"4111111111111111");  // the host's own values come back
    EXPECT_EQ(pay.params[6].text, u"");
  }
  // A refused amount does not replace the operation an emergency reversal repeats.
  ASSERT_TRUE(Call(u"PayByPaymentCard", CardArgs(2.5)).result.boolean);
  EXPECT_FALSE(Call(u"ВернутьПлатежПоПлатежнойКарте", CardArgs(-1)).result.boolean);
  gate_.ClearLog();
  ASSERT_TRUE(Call(u"EmergencyReversal", {Text(u"")}).result.boolean);
  EXPECT_EQ(GetUint32(&gate_.Last(4003).req[0]), 250u);
}

// The amount is read as the type the host sends it as; a value that carries
// no number is refused as no amount, before anything is sent.
TEST_F(Driver, AmountsAreReadAsTheTypeTheyComeAs) {
  gate_.Write("slip {amount}\n");
  ASSERT_TRUE(Open());
  const struct {
    const char* name;
    Value amount;
    uint32_t kopecks;
  } sent[] = {
      {"32-bit float", Value::Float32(100.0f), 10000},
      {"32-bit float with kopecks", Value::Float32(12.34f), 1234},
      {"64-bit integer", Value::Int64(7), 700},
      {"32-bit integer", Value::Int(3), 300},
      {"64-bit float", Value::Float(2.5), 250},
  };
  for (const auto& c : sent) {
    SCOPED_TRACE(c.name);
    gate_.ClearLog();
    ASSERT_TRUE(Call(u"ReturnPaymentByPaymentCard", CardArgs(c.amount)).result.boolean);
    EXPECT_EQ(GetUint32(&gate_.Last(4002).req[0]), c.kopecks);
  }
  const struct {
    const char* name;
    Value amount;
    std::u16string shown;
  } refused[] = {
      {"64-bit integer past the field", Value::Int64(int64_t{1} << 40), u"1099511627776"},
      {"boolean", Value::Bool(true), u"nan"},
      {"text", Text(u"100"), u"nan"},
      {"empty", Value::Empty(), u"nan"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    gate_.ClearLog();
    CallOutcome refund = Call(u"ReturnPaymentByPaymentCard", CardArgs(c.amount, u"4111111111111111"));
    EXPECT_FALSE(refund.result.boolean);
    EXPECT_TRUE(gate_.Calls().empty());
    EXPECT_EQ(LastError(), u"Ошибка при выполнении функции ВернутьПлатежПоПлатежнойКарте, "
                           u"недопустимая сумма " + c.shown + u" (допустимо от 0 до 42949672.95).");
    EXPECT_EQ(refund.params[1].text, u"4111111111111111");
  }
  // The cancellation of a pre-authorisation sends 0 whatever the amount is.
  gate_.ClearLog();
  ASSERT_TRUE(Call(u"CancelAuthorisationByPaymentCard", CardArgs(Text(u"100"))).result.boolean);
  EXPECT_EQ(GetUint32(&gate_.Last(4010).req[0]), 0u);
}

TEST_F(Driver, OperationsOnAnEarlierTransactionSendSelectAndTheirTexts) {
  ASSERT_TRUE(Open());
  const struct {
    std::u16string method;
    uint32_t code;
    uint32_t kopecks;
    bool select;
  } cases[] = {
      {u"ReturnPaymentByPaymentCard", 4002, 1000, true},
      {u"CancelPaymentByPaymentCard", 4003, 1000, true},
      {u"AuthorisationByPaymentCard", 4009, 1000, false},
      {u"AuthConfirmationByPaymentCard", 4010, 1000, true},
      {u"CancelAuthorisationByPaymentCard", 4010, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hostcli::ToUtf8(c.method));
    gate_.ClearLog();
    CallOutcome out = Call(c.method, CardArgs(10, u"", u"612345678901", u"4F2A19"));
    ASSERT_TRUE(out.result.boolean);
    const LoggedCall call = gate_.Last(c.code);
    EXPECT_EQ(GetUint32(&call.req[0]), c.kopecks);
    EXPECT_EQ(FieldText(&call.req[4], 41), c.select ? "QSELECT" : "");
    EXPECT_EQ(FieldText(&call.ext[8], 13), "612345678901");
    EXPECT_EQ(FieldText(&call.ext[408], 7), "4F2A19");
  }
}

TEST_F(Driver, AnswerFieldsAtTheirLimits) {
  gate_.Write("answer card 123456789\nanswer receipt 4294967295\nanswer auth 1234567\n");
  ASSERT_TRUE(Open());
  CallOutcome pay = Call(u"PayByPaymentCard", CardArgs(1));
  ASSERT_TRUE(pay.result.boolean);
  EXPECT_EQ(pay.params[1].text, u"123456789");   // short: not masked
  EXPECT_EQ(pay.params[3].text, u"4294967295");  // unsigned
  EXPECT_EQ(pay.params[5].text, u"1234567");     // a full field, read to its end only
}

TEST_F(Driver, OverlongTextsAreRefusedBeforeTheLibraryIsCalled) {
  ASSERT_TRUE(Open());
  gate_.ClearLog();
  const std::u16string card(20, u'4');
  CallOutcome pay = Call(u"PayByPaymentCard", CardArgs(1, card, u"1"));
  EXPECT_FALSE(pay.result.boolean);
  EXPECT_TRUE(gate_.Calls().empty());
  EXPECT_EQ(LastError(), u"Ошибка при выполнении функции ОплатитьПлатежнойКартой, слишком длинное "
                         u"значение поля номер карты (не более 19 байт).");
  // The host's own values come back, the slip empty.
  EXPECT_EQ(pay.params[1].text, card);
  EXPECT_EQ(pay.params[4].text, u"1");
  EXPECT_EQ(pay.params[6].text, u"");
  // A Cyrillic authorisation code counts in UTF-8 bytes: 4 letters are 8.
  EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1, u"", u"", u"КОДА")).result.boolean);
  EXPECT_TRUE(gate_.Calls().empty());
}

// A host text is read up to its length or its terminator, whichever comes
// first: records built by hand whose length fields say far more than their
// texts (far past the end of the host's storage) send the texts as they are.
TEST_F(Driver, HostTextsStopAtTheirTerminatorWhateverTheLengthSays) {
  ASSERT_TRUE(Open());
  const uint32_t lengths[] = {0x2000000u, 0xFFFFFFFFu};
  for (const uint32_t length : lengths) {
    SCOPED_TRACE(length);
    std::u16string texts[7] = {u"", u"4111111111111111", u"", u"5", u"612345678901", u"4F2A19", u""};
    HostVariant params[7];
    for (int i = 0; i < 7; ++i) {
      host::ClearVariant(&params[i]);
      params[i].vt = VariantWideText;
      params[i].wideText.text = texts[i].data();
      params[i].wideText.length = length;
    }
    host::ClearVariant(&params[2]);
    host::SetFloat64(&params[2], 1);
    const HostVariant given[7] = {params[0], params[1], params[2], params[3],
                                  params[4], params[5], params[6]};
    HostVariant result;
    host::SetEmpty(&result);
    gate_.ClearLog();
    ASSERT_TRUE(component_->raw()->CallAsFunc(host::kPayByPaymentCard, &result, params, 7));
    EXPECT_TRUE(host::BoolOf(result));
    const LoggedCall call = gate_.Last(4000);
    ASSERT_EQ(call.ext.size(), kBlockBSize);
    EXPECT_EQ(FieldText(&call.ext[kBlockBCard], kBlockBCardSize), "4111111111111111");
    EXPECT_EQ(FieldText(&call.ext[kBlockBRrn], kBlockBRrnSize), "612345678901");
    EXPECT_EQ(FieldText(&call.ext[kBlockBAuth], kBlockBAuthSize), "4F2A19");
    // The texts the driver wrote back are host blocks: hand them back.
    for (int i = 0; i < 7; ++i) {
      if (params[i].vt == VariantWideText && params[i].wideText.text != given[i].wideText.text)
        component_->memory().FreeBlock(reinterpret_cast<void**>(&params[i].wideText.text));
    }
  }
  // A text parameter of SetParameter takes the same rule.
  std::u16string name = u"CutSequence";
  std::u16string value = u"1B69";
  HostVariant params[2];
  host::ClearVariant(&params[0]);
  params[0].vt = VariantWideText;
  params[0].wideText.text = name.data();
  params[0].wideText.length = 0xFFFFFFFFu;
  params[1] = params[0];
  params[1].wideText.text = value.data();
  HostVariant result;
  host::SetEmpty(&result);
  ASSERT_TRUE(component_->raw()->CallAsFunc(host::kSetParameter, &result, params, 2));
  EXPECT_TRUE(host::BoolOf(result));
}

TEST_F(Driver, CallKernelRefusalsInOrder) {
  const struct {
    const char* name;
    std::string scenario;
    std::u16string method;
    std::u16string text;
  } cases[] = {
      {"unsupported code", "supported 0 1 2 3 4 5 4000\n", u"AuthorisationByPaymentCard",
       u"Операция с кодом 4009 не поддерживается драйвером Корданбанк."},
      {"call error", "result 4000 5 0\n", u"PayByPaymentCard",
       u"Ошибка при выполнении функции ОплатитьПлатежнойКартой, код ошибки - 5."},
      {"unsigned call error", "result 4000 4294967295 0\n", u"PayByPaymentCard",
       u"Ошибка при выполнении функции ОплатитьПлатежнойКартой, код ошибки - 4294967295."},
      {"terminal refusal", "result 4000 0 12\ntext 12 Отказ эмитента\n", u"PayByPaymentCard",
       u"Ошибка при выполнении функции ОплатитьПлатежнойКартой, ответ терминала - Отказ эмитента."},
      {"refusal without text", "result 4002 0 -3\n", u"ReturnPaymentByPaymentCard",
       u"Ошибка при выполнении функции ВернутьПлатежПоПлатежнойКарте, ответ терминала - ."},
      {"settlement refused", "result 6000 0 1\ntext 1 Нет связи\n", u"Settlement",
       u"Ошибка при выполнении функции ИтогиДняПоКартам, ответ терминала - Нет связи."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write(c.scenario);
    ASSERT_TRUE(Open());
    const std::vector<Value> args =
        c.method == u"Settlement" ? std::vector<Value>{Text(u""), Text(u"old")} : CardArgs(1);
    CallOutcome out = Call(c.method, args);
    EXPECT_FALSE(out.result.boolean);
    EXPECT_EQ(LastError(), c.text);
    if (c.method == u"Settlement") {
      EXPECT_EQ(out.params[1].text, u"");
    }
  }
  // A refused answer-code text is asked for with code 14 and the code.
  gate_.Write("result 4000 0 12\n");
  ASSERT_TRUE(Open());
  gate_.ClearLog();
  Call(u"PayByPaymentCard", CardArgs(1));
  EXPECT_EQ(gate_.Codes(), (std::vector<uint32_t>{4000, 14}));
  EXPECT_EQ(GetUint32(&gate_.Last(14).req[0]), 12u);
}

TEST_F(Driver, FaultsInsideTheLibraryBecomeErrorTexts) {
  const char* kinds[] = {
      "access-violation",
      "msvc-exception",  // another compiler's C++ exception (0xE06D7363)
#if defined(__x86_64__)
      // A g++ exception leaving the stand-in. Only on x64, where it travels
      // as a Windows exception; on i686 g++ unwinds with DWARF tables and each
      // DLL carries its own static unwinder, which cannot see past the
      // library's edge and ends the process in terminate(). A library built
      // by the platform compiler raises 0xE06D7363 there, tested above.
      "cxx-exception",
#endif
  };
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    gate_.Write(std::string("fault 4000 ") + kind + "\n");
    ASSERT_TRUE(Open());
    EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
    EXPECT_EQ(LastError(), u"Исключение при работе функции ОплатитьПлатежнойКартой.");
    // The driver is not left busy: the next operation runs.
    gate_.Write("");
    EXPECT_TRUE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
  }
  // Exceptions the library handles itself stay inside it: a C++ exception
  // caught there, access violations under its own handlers.
  for (const char* kind : {"handled-exception", "handled-access-violation"}) {
    SCOPED_TRACE(kind);
    gate_.Write(std::string("fault 4000 ") + kind + "\n");
    EXPECT_TRUE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
  }
  // A fault while closing still releases the library.
  gate_.Write("fault 1 access-violation\n");
  EXPECT_FALSE(Call(u"Close", {Text(u"")}).result.boolean);
  EXPECT_FALSE(Call(u"PayByPaymentCard", CardArgs(1)).result.boolean);
  EXPECT_EQ(LastError(), kNotConnected);
}

// Faults in the calls around an operation: fetching its slip cannot undo
// what the terminal accepted; fetching a refusal's text is part of the call.
TEST_F(Driver, FaultsWhileFetchingTheSlipOrARefusalText) {
  const std::u16string kPayFault = u"Исключение при работе функции ОплатитьПлатежнойКартой.";
  const struct {
    const char* name;
    std::string scenario;
    std::u16string method;
    bool ok;
    std::u16string error;  // after a failure
  } cases[] = {
      {"slip length", "fault 4 access-violation\n", u"PayByPaymentCard", true, u""},
      {"slip text", "fault 5 msvc-exception\n", u"PayByPaymentCard", true, u""},
      {"refusal text", "result 4000 0 12\nfault 14 access-violation\n", u"PayByPaymentCard",
       false, kPayFault},
      {"refusal text while closing", "result 1 0 5\nfault 14 msvc-exception\n", u"Close", false,
       u"Исключение при работе функции Отключить."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write("");
    Call(u"Close", {Text(u"")});
    ASSERT_TRUE(Open());
    gate_.Write(c.scenario);
    CallOutcome out = c.method == u"Close" ? Call(u"Close", {Text(u"")}) : Call(c.method, CardArgs(1));
    EXPECT_EQ(out.result.boolean, c.ok);
    if (c.ok) {
      EXPECT_EQ(out.params[1].text, u"411111***1111");  // the terminal's answer
      EXPECT_EQ(out.params[6].text, u"");
    } else {
      EXPECT_EQ(LastError(), c.error);
    }
    // Not left busy: a closed library reports it is not connected, an open
    // one runs the next operation.
    gate_.Write("");
    CallOutcome next = Call(u"Settlement", {Text(u""), Text(u"")});
    if (c.method == u"Close") {
      EXPECT_FALSE(next.result.boolean);
      EXPECT_EQ(LastError(), kNotConnected);
    } else {
      EXPECT_TRUE(next.result.boolean);
    }
  }
}

// A hook the gate stand-in runs inside a call: it calls into the driver again
// and reads the error text that call left.
struct Reentry {
  NativeComponent* component = nullptr;
  uint32_t onCode = 0;
  std::u16string method;
  std::vector<Value> args;
  bool ran = false;
  CallOutcome outcome;
  std::u16string error;
};

void ReenterDriver(uint32_t code, void* context) {
  auto* r = static_cast<Reentry*>(context);
  if (r->ran || code != r->onCode) return;
  r->ran = true;
  r->outcome = r->component->Call(r->method, r->args);
  r->error = r->component->Call(u"GetLastError", {Value::Text(u"")}).params[0].text;
}

using SetHookFn = void(__cdecl*)(void (*)(uint32_t, void*), void*);

// The stand-in's hook setter in the gate.dll the driver has loaded now.
SetHookFn GateHookSetter() {
  HMODULE gate = GateModule();
  if (gate == nullptr) return nullptr;
  return reinterpret_cast<SetHookFn>(
      reinterpret_cast<void*>(GetProcAddress(gate, "GateSimSetHook")));
}

// Every library call, the connecting, closing and slip calls included, runs
// with the driver busy: a host call from inside it that would connect,
// disconnect or call the library is refused and calls nothing (a Close
// there would free the library under its own running code).
TEST_F(Driver, CallsFromInsideALibraryCallAreRefusedAsBusy) {
  const std::vector<Value> one = {Text(u"")};
  const std::vector<Value> two = {Text(u""), Text(u"")};
  const struct {
    const char* name;
    std::string scenario;
    std::u16string outer;
    std::vector<Value> outerArgs;
    uint32_t onCode;
    std::u16string inner;
    std::vector<Value> innerArgs;
    bool outerOk;
    std::vector<uint32_t> codes;  // the outer call's alone
  } cases[] = {
      {"close inside initialise", "", u"Open", one, 0, u"Close", one, true, {0, 2, 3}},
      {"open inside the count", "", u"Open", one, 2, u"Open", one, true, {0, 2, 3}},
      {"close inside the count", "", u"Open", one, 2, u"Close", one, true, {0, 2, 3}},
      {"test inside the list", "", u"Open", one, 3, u"DeviceTest", two, true, {0, 2, 3}},
      {"open inside close", "", u"Close", one, 1, u"Open", one, true, {1}},
      {"settlement inside a payment", "", u"PayByPaymentCard", CardArgs(1), 4000, u"Settlement",
       two, true, {4000, 4, 5}},
      {"close inside the slip length", "", u"PayByPaymentCard", CardArgs(1), 4, u"Close", one,
       true, {4000, 4, 5}},
      {"test inside the slip text", "", u"PayByPaymentCard", CardArgs(1), 5, u"DeviceTest", two,
       true, {4000, 4, 5}},
      {"close inside the answer text", "result 4000 0 12\n", u"PayByPaymentCard", CardArgs(1),
       14, u"Close", one, false, {4000, 14}},
      {"payment inside a settlement", "", u"Settlement", two, 6000, u"PayByPaymentCard",
       CardArgs(1), true, {6000, 4, 5}},
      {"reversal inside a test", "", u"DeviceTest", two, 7003, u"EmergencyReversal", one, true,
       {0, 2, 3, 7003, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write(c.scenario);
    Call(u"Close", one);
    ASSERT_TRUE(Open());
    const SetHookFn setHook = GateHookSetter();
    ASSERT_NE(setHook, nullptr);
    Reentry reentry;
    reentry.component = component_.get();
    reentry.onCode = c.onCode;
    reentry.method = c.inner;
    reentry.args = c.innerArgs;
    setHook(&ReenterDriver, &reentry);
    gate_.ClearLog();
    CallOutcome outer = Call(c.outer, c.outerArgs);
    // A library still loaded keeps the hook: take it away.
    if (const SetHookFn still = GateHookSetter()) still(nullptr, nullptr);
    ASSERT_TRUE(reentry.ran);
    EXPECT_TRUE(reentry.outcome.called);
    EXPECT_FALSE(reentry.outcome.result.boolean);
    EXPECT_EQ(reentry.error, kBusy);
    EXPECT_EQ(outer.result.boolean, c.outerOk);  // the outer call runs to its end
    EXPECT_EQ(gate_.Codes(), c.codes);
  }
  // Nothing is left busy: the next operations run.
  gate_.Write("");
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Call(u"Settlement", two).result.boolean);
  EXPECT_TRUE(Call(u"Close", one).result.boolean);
}

TEST_F(Driver, EmergencyReversalRepeatsTheLastAcceptedOperation) {
  gate_.Write("answer card 4276380012345678\nanswer rrn 612345678901\nanswer auth 4F2A19\n");
  ASSERT_TRUE(Open());
  gate_.ClearLog();
  // Before any card operation: amount 0 and empty texts.
  ASSERT_TRUE(Call(u"EmergencyReversal", {Text(u"")}).result.boolean);
  LoggedCall first = gate_.Last(4003);
  EXPECT_EQ(GetUint32(&first.req[0]), 0u);
  EXPECT_EQ(FieldText(&first.ext[29], 20), "");

  Set(u"Department", Value::Int(2));
  ASSERT_TRUE(Call(u"PayByPaymentCard", CardArgs(150.5)).result.boolean);
  // A failed operation does not replace the one to reverse.
  gate_.Write("result 4002 0 7\n");
  EXPECT_FALSE(Call(u"ReturnPaymentByPaymentCard", CardArgs(99)).result.boolean);
  gate_.Write("answer card 4276380012345678\nanswer rrn 612345678901\nanswer auth 4F2A19\n");
  gate_.ClearLog();
  ASSERT_TRUE(Call(u"АварийнаяОтменаОперации", {Text(u"")}).result.boolean);
  const LoggedCall reversal = gate_.Last(4003);
  EXPECT_EQ(GetUint32(&reversal.req[0]), 15050u);
  EXPECT_EQ(FieldText(&reversal.req[4], 41), "QSELECT");
  EXPECT_EQ(FieldText(&reversal.ext[29], 20), "427638***5678");  // the masked number
  EXPECT_EQ(FieldText(&reversal.ext[8], 13), "612345678901");
  EXPECT_EQ(FieldText(&reversal.ext[408], 7), "4F2A19");
  EXPECT_EQ(GetUint32(&reversal.ext[420]), 2u);
  EXPECT_EQ(gate_.Codes(), (std::vector<uint32_t>{4003, 4, 5}));
}

// The terminal may answer an RRN or authorisation code that fills its answer
// field, one byte more than block B holds: the operation succeeds with the
// whole texts, and its reversal still goes out, with them cut to block B.
TEST_F(Driver, EmergencyReversalCutsAnsweredFieldsThatFillTheirAnswerFields) {
  const struct {
    const char* name;
    std::string scenario;
    std::u16string rrnBack, authBack;
    std::string rrnSent, authSent;
  } cases[] = {
      {"RRN of 13 bytes", "answer rrn 6123456789012\nanswer auth 4F2A19\n", u"6123456789012",
       u"4F2A19", "612345678901", "4F2A19"},
      {"code of 7 bytes", "answer rrn 612345678901\nanswer auth ABCDEFG\n", u"612345678901",
       u"ABCDEFG", "612345678901", "ABCDEF"},
      {"both full", "answer rrn 6123456789012\nanswer auth ABCDEFG\n", u"6123456789012",
       u"ABCDEFG", "612345678901", "ABCDEF"},
  };
  ASSERT_TRUE(Open());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.Write("answer card 4276380012345678\n" + c.scenario);
    CallOutcome pay = Call(u"PayByPaymentCard", CardArgs(20));
    ASSERT_TRUE(pay.result.boolean);
    EXPECT_EQ(pay.params[4].text, c.rrnBack);  // the host gets the whole answer
    EXPECT_EQ(pay.params[5].text, c.authBack);
    gate_.ClearLog();
    ASSERT_TRUE(Call(u"EmergencyReversal", {Text(u"")}).result.boolean) << hostcli::ToUtf8(LastError());
    const LoggedCall reversal = gate_.Last(4003);
    ASSERT_EQ(reversal.ext.size(), kBlockBSize);
    EXPECT_EQ(GetUint32(&reversal.req[0]), 2000u);
    EXPECT_EQ(FieldText(&reversal.ext[kBlockBRrn], kBlockBRrnSize), c.rrnSent);
    EXPECT_EQ(FieldText(&reversal.ext[kBlockBAuth], kBlockBAuthSize), c.authSent);
    EXPECT_EQ(FieldText(&reversal.ext[kBlockBCard], kBlockBCardSize), "427638***5678");
    // The reversal answered the same full fields: a second one goes out too.
    gate_.ClearLog();
    ASSERT_TRUE(Call(u"EmergencyReversal", {Text(u"")}).result.boolean);
    EXPECT_EQ(FieldText(&gate_.Last(4003).ext[kBlockBRrn], kBlockBRrnSize), c.rrnSent);
  }
}

TEST_F(Driver, SettlementSendsItsRequestAndReturnsTheReport) {
  gate_.Write("slip ИТОГИ ДНЯ\\nВсего: 3\\n\n");
  ASSERT_TRUE(Open());
  gate_.ClearLog();
  CallOutcome out = Call(u"ИтогиДняПоКартам", {Text(u""), Text(u"")});
  ASSERT_TRUE(out.result.boolean);
  EXPECT_EQ(out.params[1].text, u"ИТОГИ ДНЯ\nВсего: 3\n");
  EXPECT_EQ(gate_.Codes(), (std::vector<uint32_t>{6000, 4, 5}));
  EXPECT_EQ(GetUint32(&gate_.Last(6000).req[0]), 810u);
}

TEST_F(Driver, AFailedSlipFetchKeepsTheOperationSuccessful) {
  gate_.Write("result 4 0 2\n");
  ASSERT_TRUE(Open());
  CallOutcome pay = Call(u"PayByPaymentCard", CardArgs(1));
  EXPECT_TRUE(pay.result.boolean);
  EXPECT_EQ(pay.params[6].text, u"");
}

TEST_F(Driver, CyrillicDistributionFolder) {
  // The folder reaches the loader in its wide form, whatever the ANSI code page.
  const std::string bin = hostcli::ExecutableFolder();
  // One folder per test process: the default and the Russian run go side by side.
  const std::wstring folder =
      hostcli::NativePath(bin) + L"дистрибутив" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring source = hostcli::NativePath(bin) + L"gate.dll";
  ASSERT_TRUE(CopyFileW(source.c_str(), (folder + L"\\gate.dll").c_str(), FALSE));
  Set(u"DistribPath", Text(reinterpret_cast<const char16_t*>(folder.c_str())));
  EXPECT_TRUE(Call(u"Open", {Text(u"")}).result.boolean);
  EXPECT_TRUE(Call(u"Close", {Text(u"")}).result.boolean);
  DeleteFileW((folder + L"\\gate.dll").c_str());
  RemoveDirectoryW(folder.c_str());
}

// --- The host's floating-point settings ---------------------------------
// A host built with another run time calls with settings of its own
// (hostcli::kHostFpStates: exceptions unmasked, rounding down or toward
// zero, 24-bit x87 precision, pending flags). An amount gives the same
// kopecks, or the same refusal, under every one, and the host gets its
// settings back exactly from every call. Under qemu (the 32-bit route on a
// kernel that runs no 32-bit code) no floating-point exception ever traps:
// with exceptions unmasked, a NaN, huge or absent amount ends the test
// program with 0xC0000090 or 0xC0000091 only on the x86_64 twin under
// 64-bit Wine, when the driver computes under the host's settings.

HostVariant Float64Record(double value) {
  HostVariant v;
  host::SetFloat64(&v, value);
  return v;
}
HostVariant WideRecord(const char16_t* text) {
  HostVariant v;
  host::ClearVariant(&v);
  v.vt = VariantWideText;
  v.wideText.text = const_cast<HostChar*>(text);
  v.wideText.length = static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
  return v;
}

class HostFpStates : public Driver {
 protected:
  // A card operation (empty texts, the given amount record) whose slot call
  // alone runs under the host's state; *after is the state it left. The
  // texts the driver wrote are taken back afterwards.
  CallOutcome CardUnder(const host::FpControl& state, long method, const HostVariant& amount,
                        host::FpControl* after) {
    static const char16_t kEmpty[] = u"";
    HostVariant given[host::kCardParamCount];
    for (HostVariant& r : given) r = WideRecord(kEmpty);
    given[host::kCardAmount] = amount;
    HostVariant records[host::kCardParamCount];
    std::memcpy(records, given, sizeof given);
    HostVariant result;
    host::SetEmpty(&result);
    IComponentBase* raw = component_->raw();
    CallOutcome out;
    *after = hostcli::UnderHostFpState(state, [&] {
      out.called = raw->CallAsFunc(method, &result, records, host::kCardParamCount);
    });
    out.result = Value::FromHost(result);
    for (int i = 0; i < host::kCardParamCount; ++i) {
      out.params.push_back(Value::FromHost(records[i]));
      if (records[i].vt == VariantWideText && records[i].wideText.text != given[i].wideText.text)
        component_->memory().FreeBlock(reinterpret_cast<void**>(&records[i].wideText.text));
    }
    return out;
  }
};

TEST_F(HostFpStates, AmountsGiveTheSameKopecksOrRefusalUnderEveryHostState) {
  ASSERT_TRUE(Open());
  struct Row {
    const char* name;
    HostVariant amount;
    std::optional<uint32_t> kopecks;  // none: refused, showing `shown`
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
      {"1e308", Float64Record(1e308), std::nullopt, u"1e+308"},
      {"DBL_MAX", Float64Record(DBL_MAX), std::nullopt, u"1.79769313486232e+308"},
      {"negative", Float64Record(-5), std::nullopt, u"-5"},
      {"-0.005 (0 kopecks)", Float64Record(-0.005), std::nullopt, u"-0.005"},
      {"0", Float64Record(0), 0, u""},
      {"sub-kopeck below half", Float64Record(0.004), 0, u""},
      {"sub-kopeck half", Float64Record(0.005), 1, u""},
      {"1.115", Float64Record(1.115), 112, u""},
      {"text", WideRecord(u"100"), std::nullopt, u"nan"},
      {"boolean", boolean, std::nullopt, u"nan"},
      {"empty", empty, std::nullopt, u"nan"},
  };
  const struct {
    long method;
    const char16_t* name;  // as the refusal names it
    uint32_t code;
    bool readsAmount;  // the cancellation of a pre-authorisation sends 0
  } operations[] = {
      {host::kPayByPaymentCard, u"ОплатитьПлатежнойКартой", 4000, true},
      {host::kReturnPaymentByPaymentCard, u"ВернутьПлатежПоПлатежнойКарте", 4002, true},
      {host::kCancelPaymentByPaymentCard, u"ОтменитьПлатежПоПлатежнойКарте", 4003, true},
      {host::kAuthorisationByPaymentCard, u"ПреавторизацияПоПлатежнойКарте", 4009, true},
      {host::kAuthConfirmationByPaymentCard, u"ЗавершитьПреавторизациюПоПлатежнойКарте", 4010, true},
      {host::kCancelAuthorisationByPaymentCard, u"ОтменитьПреавторизациюПоПлатежнойКарте", 4010, false},
  };
  for (const hostcli::HostFpState& state : hostcli::kHostFpStates) {
    for (const auto& op : operations) {
      for (const Row& r : rows) {
        SCOPED_TRACE(std::string(state.name) + ", " + hostcli::ToUtf8(op.name) + ", " + r.name);
        gate_.ClearLog();
        host::FpControl after;
        const CallOutcome out = CardUnder(state.control, op.method, r.amount, &after);
        EXPECT_EQ(hostcli::Describe(hostcli::AsRead(state.control)), hostcli::Describe(after));
        ASSERT_TRUE(out.called);
        const std::optional<uint32_t> kopecks = op.readsAmount ? r.kopecks : 0;
        if (kopecks) {
          EXPECT_TRUE(out.result.boolean) << hostcli::ToUtf8(LastError());
          EXPECT_EQ(GetUint32(&gate_.Last(op.code).req[0]), *kopecks);
        } else {
          EXPECT_FALSE(out.result.boolean);
          EXPECT_TRUE(gate_.Calls().empty());
          EXPECT_EQ(LastError(), std::u16string(u"Ошибка при выполнении функции ") + op.name +
                                     u", недопустимая сумма " + r.shown +
                                     u" (допустимо от 0 до 42949672.95).");
        }
      }
    }
  }
}

// A terminal library built with another run time loads that run time's
// floating-point control when it is loaded, in every call and when it is
// unloaded (x87 0x1372, MXCSR 0x1900: invalid operation, division by zero
// and overflow unmasked). None of it reaches the host.
TEST_F(HostFpStates, ALibraryThatLoadsItsOwnFloatingPointControlLeavesTheHostsAsItWas) {
  gate_.Write("fp-control 1372 1900\nslip {amount}\n");
  // The stand-in does load it, at attach and at detach (its control words;
  // the flags the loader's own code leaves do not matter here).
  const auto controlOf = [](const host::FpControl& c) {
    return hostcli::Describe({c.x87Control, 0, c.mxcsr & ~0x3Fu});
  };
  const std::string library = controlOf({0x1372, 0, 0x1900});
  const host::FpControl defaultState = hostcli::kHostFpStates[0].control;
  ASSERT_EQ(GateModule(), nullptr);
  const std::string gatePath = hostcli::ExecutableFolder() + "gate.dll";
  HMODULE gate = nullptr;
  EXPECT_EQ(library, controlOf(hostcli::UnderHostFpState(
                         defaultState,
                         [&] { gate = LoadLibraryW(hostcli::NativePath(gatePath).c_str()); })));
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(library, controlOf(hostcli::UnderHostFpState(defaultState, [&] { FreeLibrary(gate); })));

  for (const hostcli::HostFpState& state : hostcli::kHostFpStates) {
    SCOPED_TRACE(state.name);
    const std::string expected = hostcli::Describe(hostcli::AsRead(state.control));
    CallOutcome out;
    auto under = [&](const char* step, const auto& f) {
      SCOPED_TRACE(step);
      EXPECT_EQ(expected, hostcli::Describe(hostcli::UnderHostFpState(state.control, f)));
    };
    if (!component_) {
      std::string error;
      under("GetClassObject", [&] {
        component_ = NativeComponent::Open(DriverPath(), u"KordanAcquiringTerminal", &error);
      });
      ASSERT_NE(component_, nullptr) << error;
      under("Init", [&] { component_->Init(); });
    }
    under("SetParameter", [&] {
      out = component_->Call(u"SetParameter", {Text(u"DistribPath"), Text(BinFolderWithoutSlash())});
    });
    under("DeviceTest", [&] { out = component_->Call(u"DeviceTest", {Text(u""), Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("Open", [&] { out = component_->Call(u"Open", {Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    const struct {
      const char16_t* method;
      std::vector<Value> args;
      uint32_t code;
      uint32_t kopecks;
    } operations[] = {
        {u"PayByPaymentCard", CardArgs(1.115), 4000, 112},
        {u"ReturnPaymentByPaymentCard", CardArgs(1.115), 4002, 112},
        {u"CancelPaymentByPaymentCard", CardArgs(1.115), 4003, 112},
        {u"AuthorisationByPaymentCard", CardArgs(1.115), 4009, 112},
        {u"AuthConfirmationByPaymentCard", CardArgs(1.115), 4010, 112},
        {u"CancelAuthorisationByPaymentCard", CardArgs(1.115), 4010, 0},
        // Repeats the last accepted operation: the cancellation above.
        {u"EmergencyReversal", {Text(u"")}, 4003, 0},
    };
    for (const auto& op : operations) {
      gate_.ClearLog();
      under(hostcli::ToUtf8(op.method).c_str(), [&] { out = component_->Call(op.method, op.args); });
      EXPECT_TRUE(out.result.boolean) << hostcli::ToUtf8(op.method);
      EXPECT_EQ(GetUint32(&gate_.Last(op.code).req[0]), op.kopecks) << hostcli::ToUtf8(op.method);
    }
    under("Settlement", [&] { out = component_->Call(u"Settlement", {Text(u""), Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("GetLastError", [&] { out = component_->Call(u"GetLastError", {Text(u"")}); });
    under("Close", [&] { out = component_->Call(u"Close", {Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    // Destroyed with the library open: its unload runs in DestroyObject.
    under("Open again", [&] { out = component_->Call(u"Open", {Text(u"")}); });
    EXPECT_TRUE(out.result.boolean);
    under("Done and DestroyObject", [&] { component_.reset(); });
  }
}

}  // namespace
}  // namespace bankterm
