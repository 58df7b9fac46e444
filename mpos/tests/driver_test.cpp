// The driver's settings and device life through the host stand-in: the
// settings table, SetParameter's keys, Open/Close/DeviceTest with the kit
// stand-in, and every error code with its English and Russian text.
#include <QDomDocument>
#include <QStringList>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "driver_fixture.h"
#include "unit_for_unit_texts.h"

namespace mpos_test {
namespace {

using hostcli::CallOutcome;
using hostcli::NativeComponent;

class SettingsTest : public DriverTest {};

// With Configure done, the XML must give the settings' shape but none of their values: neither the
// configured e-mail nor the password may appear anywhere in it.
TEST_F(SettingsTest, SettingsTableHasBothGroupsAndNoCurrentValues) {
  auto c = Open();
  Configure(*c);
  CallOutcome out = CallFull(*c, "GetParameters", {T("")});
  ASSERT_TRUE(out.result.boolean);
  const std::string xml = U8(out.params[0].text);
  // rfind at position 0 checks a prefix: the declaration, a newline, <Settings> and a Page element
  // indented by four spaces.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n    <Page ", 0), 0u) << xml;
  EXPECT_EQ(xml.find("cashier@shop.example"), std::string::npos);
  EXPECT_EQ(xml.find("s3cret"), std::string::npos);

  QDomDocument document;
  ASSERT_TRUE(document.setContent(QString::fromStdString(xml)));
  const QDomElement page = document.documentElement().firstChildElement("Page");
  EXPECT_EQ(page.attribute("Caption"), "Parametrs");
  struct Row {
    const char* group;
    const char* name;
    const char* caption;
    const char* type;
    const char* defaultValue;  // null: none
  } rows[] = {
      {"ConnectionParameters", "Email", "E-mail/Login", "String", nullptr},
      {"ConnectionParameters", "Password", "Password", "String", nullptr},
      {"ConnectionParameters", "ReaderType", "ReaderType", "String", nullptr},
      {"ConnectionParameters", "COMPortName", "COMPortName", "String", nullptr},
      {"ConnectionParameters", "Description", "Description", "String", nullptr},
      {"SlipParametrs", "SlipCount", "SlipCount", "Number", "1"},
      {"SlipParametrs", "SlipWidth", "SlipWidth", "Number", "40"},
  };
  std::vector<QDomElement> parameters;
  QStringList groups;
  // Parameters are gathered in document order across both groups, so the rows below must list them
  // in the order the XML gives.
  for (QDomElement g = page.firstChildElement("Group"); !g.isNull(); g = g.nextSiblingElement("Group")) {
    groups << g.attribute("Caption");
    for (QDomElement p = g.firstChildElement("Parameter"); !p.isNull(); p = p.nextSiblingElement("Parameter"))
      parameters.push_back(p);
  }
  EXPECT_EQ(groups, QStringList({"ConnectionParameters", "SlipParametrs"}));
  // Asserting the count first keeps the loop from indexing past the parameters found.
  ASSERT_EQ(parameters.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const QDomElement& p = parameters[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(p.parentNode().toElement().attribute("Caption"), r.group);
    EXPECT_EQ(p.attribute("Name"), r.name);
    EXPECT_EQ(p.attribute("Caption"), r.caption);
    EXPECT_EQ(p.attribute("TypeValue"), r.type);
    EXPECT_EQ(p.hasAttribute("DefaultValue"), r.defaultValue != nullptr);
    if (r.defaultValue) {
      EXPECT_EQ(p.attribute("DefaultValue"), r.defaultValue);
    }
    EXPECT_FALSE(p.hasAttribute("ReadOnly"));
    EXPECT_EQ(p.elementsByTagName("ChoiceList").size(), std::string(r.name) == "ReaderType" ? 1 : 0);
  }
  // Index 2 is ReaderType by the rows' order, the one parameter with a choice list.
  const QDomNodeList items = parameters[2].elementsByTagName("Item");
  ASSERT_EQ(items.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items.at(i).toElement().attribute("Value"), QString::number(i));
    // 41 + i - 40 is i + 1, so values 0, 1 and 2 must read "R41", "R42" and "R43".
    EXPECT_EQ(items.at(i).toElement().text(), QString("R4%1").arg(41 + i - 40));
  }
}

// SetParameter matches keys in any letter case and takes numbers as text or as integers; each
// change is read back through the component's property.
TEST_F(SettingsTest, KeysAreTakenInAnyLetterCase) {
  auto c = Open();
  auto prop = [&](const char16_t* name) {
    Value v;
    c->GetPropVal(c->FindProp(name), &v);
    return v;
  };
  EXPECT_TRUE(CallOk(*c, "SetParameter", {T("slipwidth"), T("32")}));
  EXPECT_EQ(prop(u"SlipWidth").integer, 32);
  EXPECT_TRUE(CallOk(*c, "SetParameter", {T("SLIPCOUNT"), Value::Int(3)}));
  EXPECT_EQ(prop(u"SlipCount").integer, 3);
  // "two" fails the number check with 250, and SlipCount then reads 0, not the earlier 3.
  EXPECT_FALSE(CallOk(*c, "SetParameter", {T("SlipCount"), T("two")}));
  EXPECT_EQ(LastError(*c).first, 250);
  EXPECT_EQ(prop(u"SlipCount").integer, 0);
  // The key COMPortName shows up as property ComName, and Description as Комментарий, with its
  // ampersand and angle brackets unchanged.
  EXPECT_TRUE(CallOk(*c, "SetParameter", {T("comportname"), T("COM3")}));
  EXPECT_EQ(U8(prop(u"ComName").text), "COM3");
  EXPECT_TRUE(CallOk(*c, "SetParameter", {T("Description"), T("Заказ & <чек>")}));
  EXPECT_EQ(U8(prop(u"Комментарий").text), "Заказ & <чек>");
  EXPECT_TRUE(CallOk(*c, "SetParameter", {T("EMAIL"), T("a@b.example")}));
  EXPECT_EQ(U8(prop(u"Email").text), "a@b.example");
  // After these successful calls the error is code 0 with empty text.
  EXPECT_EQ(LastError(*c), std::make_pair(0, std::string()));

  // Reader types: the codes and the model names.
  struct Case {
    const char* value;
    bool accepted;
    const char* code;  // what SetReaderType receives at Open
  } cases[] = {{"r43", true, "2"}, {"0", true, "0"}, {"R42", true, "1"}, {"R44", false, "1"},
               {"01", false, "1"}};
  // With the device already open, each later Open shows whether a changed reader type is sent to
  // the kit.
  const std::string device = OpenDevice(*c);  // reader type R42 from Configure
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    // The order of cases matters: a refused value keeps the last accepted code, so "R44" and "01"
    // come after "R42" and expect "1".
    EXPECT_EQ(CallOk(*c, "SetParameter", {T("ReaderType"), T(k.value)}), k.accepted);
    if (!k.accepted) {
      EXPECT_EQ(LastError(*c).first, 240);
    }
    // Emptying the log here leaves the next TakeLog with this Open's calls only.
    TakeLog();
    EXPECT_TRUE(CallOk(*c, "Open", {T("")}));
    const auto calls = CallsOf(TakeLog(), "SetReaderType");
    if (k.accepted) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0],
                std::string("SetReaderType type=") + k.code + " port=\"/dev/ttyUSB0\" count=12");
    } else {
      EXPECT_TRUE(calls.empty());  // nothing changed: nothing sent again
    }
  }
}

// The credentials call logs the e-mail as given but the password only as its length, and no log
// line at all may hold the password text.
TEST_F(SettingsTest, PasswordNeverReachesTheLogInTheClear) {
  auto c = Open();
  OpenDevice(*c);
  const auto log = TakeLog();
  const auto credentials = CallsOf(log, "SetCredentials");
  ASSERT_EQ(credentials.size(), 1u);
  EXPECT_EQ(credentials[0],
            "SetCredentials email=\"cashier@shop.example\" count=21 password=<11 characters hidden> count=12");
  for (const std::string& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// The shared check from unit_for_unit_texts.h runs on a configured component and reads the kit's
// calls through TakeLog.
TEST_F(SettingsTest, TextsStartingWithAByteOrderMarkAreTakenAsGiven) {
  auto c = Open();
  Configure(*c);
  ExpectTextsTakenUnitForUnit(*c, [this] { return TakeLog(); });
}

// With no settings Open fails with 230, and Close without an open device fails with 320.
TEST_F(SettingsTest, OpenAndCloseFollowTheDeviceId) {
  auto c = Open();
  EXPECT_FALSE(CallOk(*c, "Open", {T("")}));
  EXPECT_EQ(LastError(*c).first, 230);
  EXPECT_FALSE(CallOk(*c, "Close", {T("")}));
  EXPECT_EQ(LastError(*c).first, 320);

  const std::string first = OpenDevice(*c);
  // Braces included, the ID is 38 characters, all in lower case.
  ASSERT_EQ(first.size(), 38u);
  EXPECT_EQ(first.front(), '{');
  EXPECT_EQ(first.back(), '}');
  EXPECT_EQ(first, QString::fromStdString(first).toLower().toStdString());
  // Opening again yields a new ID whatever the parameter held; the first ID then fails Close with
  // 310.
  CallOutcome again = CallFull(*c, "Open", {T("old")});
  ASSERT_TRUE(again.result.boolean);
  const std::string second = U8(again.params[0].text);
  EXPECT_NE(first, second);
  EXPECT_FALSE(CallOk(*c, "Close", {T(first)}));
  EXPECT_EQ(LastError(*c).first, 310);
  TakeLog();
  // Closing the current ID calls CloseReader once; a second Close finds the device closed.
  EXPECT_TRUE(CallOk(*c, "Close", {T(second)}));
  EXPECT_EQ(CallsOf(TakeLog(), "CloseReader").size(), 1u);
  EXPECT_FALSE(CallOk(*c, "Close", {T(second)}));
  EXPECT_EQ(LastError(*c).first, 320);
}

// A refused login makes Open fail with 210 and the kit's own text; the next Open sends neither
// credentials nor reader type again, yet still opens the reader.
TEST_F(SettingsTest, RefusedSettingsAreNotSentAgain) {
  auto c = Open();
  Configure(*c);
  WriteScenario("SetCredentials=false\nLastError=Wrong login or password\n");
  CallOutcome out = CallFull(*c, "Open", {T("stale")});
  EXPECT_FALSE(out.result.boolean);
  EXPECT_EQ(U8(out.params[0].text), "");  // emptied before anything is checked
  EXPECT_EQ(LastError(*c), std::make_pair(210, std::string("Wrong login or password")));
  TakeLog();
  // With an empty scenario the kit's calls no longer fail.
  WriteScenario("");
  EXPECT_TRUE(CallOk(*c, "Open", {T("")}));
  const auto log = TakeLog();
  EXPECT_TRUE(CallsOf(log, "SetCredentials").empty());
  EXPECT_TRUE(CallsOf(log, "SetReaderType").empty());
  EXPECT_EQ(CallsOf(log, "OpenReader").size(), 1u);
}

// When OpenReader fails, the driver asks the kit for its error text and closes the reader.
TEST_F(SettingsTest, ReaderThatDoesNotOpenIsClosedAgain) {
  auto c = Open();
  Configure(*c);
  WriteScenario("OpenReader=false\nLastError=Reader not found on /dev/ttyUSB0\n");
  TakeLog();
  EXPECT_FALSE(CallOk(*c, "Open", {T("")}));
  EXPECT_EQ(LastError(*c), std::make_pair(300, std::string("Reader not found on /dev/ttyUSB0")));
  const auto log = TakeLog();
  ASSERT_GE(log.size(), 3u);
  // GetLastError comes second to last and CloseReader last, so the error text is taken before the
  // reader is closed.
  EXPECT_EQ(log[log.size() - 2], "GetLastError length=0");
  EXPECT_EQ(log.back(), "CloseReader");
}

// DeviceTest on an open device closes it, so the later Close gets 320; the second parameter comes
// back unchanged and the first holds a message in the component's language.
TEST_F(SettingsTest, DeviceTestLeavesTheDeviceClosed) {
  auto c = Open();
  const std::string device = OpenDevice(*c);
  CallOutcome out = CallFull(*c, "DeviceTest", {T(""), T("demo as passed")});
  EXPECT_TRUE(out.result.boolean);
  EXPECT_EQ(U8(out.params[0].text), "Device ready!");
  EXPECT_EQ(U8(out.params[1].text), "demo as passed");
  EXPECT_FALSE(CallOk(*c, "Close", {T(device)}));
  EXPECT_EQ(LastError(*c).first, 320);
  // Under ru_RU the method answers to its Russian name with a Russian message; en_US is set again
  // at the end.
  c->SetLocale(u"ru_RU");
  out = CallFull(*c, "ТестУстройства", {T(""), T("")});
  EXPECT_EQ(U8(out.params[0].text), "Устройство готово!");
  c->SetLocale(u"en_US");
}

// GetAdditionalActions returns its parameter unchanged, and PrintSlipOnTerminal returns false
// without setting any error.
TEST_F(SettingsTest, MethodsWithoutEffect) {
  auto c = Open();
  CallOutcome out = CallFull(*c, "GetAdditionalActions", {T("as passed")});
  EXPECT_TRUE(out.result.boolean);
  EXPECT_EQ(U8(out.params[0].text), "as passed");
  EXPECT_FALSE(CallOk(*c, "PrintSlipOnTerminal"));
  EXPECT_EQ(LastError(*c).first, 0);
  // Seven records: the first three carry name, description and type, and the seventh must not be
  // empty.
  CallOutcome d = CallFull(*c, "GetDescription", {T(""), T(""), T(""), Value::Int(0), Value::Bool(false),
                                                   Value::Bool(false), T("")});
  EXPECT_EQ(U8(d.params[0].text), "mPosQuvo");
  EXPECT_EQ(U8(d.params[1].text), "Support mPosQuvo acquiring");
  EXPECT_EQ(U8(d.params[2].text), "AcquiringTerminal");
  EXPECT_FALSE(U8(d.params[6].text).empty());
  // GetLastError keeps the error state.
  CallOk(*c, "DoAdditionalAction", {T("x")});
  // Reading the error twice shows that reading it does not reset it.
  EXPECT_EQ(LastError(*c).first, 400);
  EXPECT_EQ(LastError(*c).first, 400);
}

// Every code of the settings and device life with its text in both languages.
class ErrorCodeTest : public DriverTest {
 public:
  // Provokes the error on a fresh component; answers that component.
  using Provoke = std::function<std::unique_ptr<NativeComponent>(ErrorCodeTest&)>;

  // Plain only opens a component; Opened also opens the device and passes its ID out.
  std::unique_ptr<NativeComponent> Plain() { return Open(); }
  std::unique_ptr<NativeComponent> Opened(std::string* device) {
    auto c = Open();
    *device = OpenDevice(*c);
    return c;
  }
};

// Every case runs on a fresh component in each locale; when russian is null the kit's own text is
// expected in both.
TEST_F(ErrorCodeTest, EveryCodeInEnglishAndRussian) {
  struct Case {
    int code;
    const char* english;
    const char* russian;  // null: the kit's own text in both
    Provoke provoke;
  } cases[] = {
      {100, "Install dotNet Framework v4.0 or higher!", "Установите .NET Framework версии 4.0 или выше!",
       [](ErrorCodeTest& t) {
         // The registry is missing while the component is made and used, which gives 100; the
         // variable and a 4.8 framework entry are then set so later cases find a suitable
         // framework.
         t.RemoveRegistry();
         auto c = t.Plain();
         CallOk(*c, "SetParameter", {T("SlipCount"), T("1")});
         setenv("ZEMVO_REGISTRY", (t.folder_ + "/registry.ini").c_str(), 1);
         t.WriteFramework("4.8.04084");
         return c;
       }},
      {110, "Required libraries isn't installed!", "Не удалось установить необходимые библиотеки!",
       [](ErrorCodeTest& t) {
         t.RemoveKitFiles();
         // A 16-byte file size limit while the component is made lets the kit files not be
         // written; ignoring SIGXFSZ makes an oversized write fail instead of ending the process,
         // and the old limit comes back before the call that reports 110.
         struct rlimit previous, tiny;
         getrlimit(RLIMIT_FSIZE, &previous);
         std::signal(SIGXFSZ, SIG_IGN);
         tiny = previous;
         tiny.rlim_cur = 16;
         setrlimit(RLIMIT_FSIZE, &tiny);
         auto c = t.Plain();
         setrlimit(RLIMIT_FSIZE, &previous);
         CallOk(*c, "GetParameters", {T("")});
         return c;
       }},
      {120, "PexoPro library isn't loaded!", "Не удалось загрузить библиотеку PexoPro!",
       [](ErrorCodeTest& t) {
         t.RemoveKitFiles();
         // The wrapper file is overwritten with text that is no library before the next component
         // is made, so its Open reports 120.
         t.Plain().reset();
         std::remove((t.KitFolder() + "PexoWrapperX64.dll").c_str());
         std::ofstream(t.KitFolder() + "PexoWrapperX64.dll") << "not a library";
         auto c = t.Plain();
         t.RemoveKitFiles();
         CallOk(*c, "Open", {T("")});
         return c;
       }},
      {200, "Reader type refused", nullptr,
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         t.Configure(*c);
         // The scenario makes SetReaderType fail, so Open reports 200 with the scenario's
         // LastError line as its text.
         t.WriteScenario("SetReaderType=false\nLastError=Reader type refused\n");
         CallOk(*c, "Open", {T("")});
         return c;
       }},
      {210, "Wrong login", nullptr,
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         t.Configure(*c);
         t.WriteScenario("SetCredentials=false\nLastError=Wrong login\n");
         // DeviceTest sends the credentials too, so a refused login reports 210 from there as
         // well.
         CallOk(*c, "DeviceTest", {T(""), T("")});
         return c;
       }},
      {220, "Unsupported parameter!", "Неподдерживаемый параметр!",
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         // ComName names a property, not a SetParameter key, so it is refused with 220.
         CallOk(*c, "SetParameter", {T("ComName"), T("COM1")});
         return c;
       }},
      {230, "No valid settings!", "Не установлены корректные настройки!",
       [](ErrorCodeTest& t) {
         // E-mail and reader type alone are not enough settings for DeviceTest: 230.
         auto c = t.Plain();
         CallOk(*c, "SetParameter", {T("Email"), T("a@b.example")});
         CallOk(*c, "SetParameter", {T("ReaderType"), T("1")});
         CallOk(*c, "DeviceTest", {T(""), T("")});
         return c;
       }},
      {240, "Unsupported reader type!", "Неподдерживаемый тип кардридера!",
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         // R40 is none of R41, R42 or R43.
         CallOk(*c, "SetParameter", {T("ReaderType"), T("R40")});
         return c;
       }},
      {250, "Isn't integer!", "Введенный параметр не является числом!",
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         CallOk(*c, "SetParameter", {T("SlipWidth"), T("wide")});
         return c;
       }},
      {300, "Reader busy", nullptr,
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         t.Configure(*c);
         t.WriteScenario("DeviceTest=false\nLastError=Reader busy\n");
         CallOk(*c, "DeviceTest", {T(""), T("")});
         return c;
       }},
      {310, "Current device ID isn't valid!", "Не удалось найти устройство с данным ID!",
       [](ErrorCodeTest& t) {
         std::string device;
         auto c = t.Opened(&device);
         // From Close the English text reads "isn't"; from Settlement, below, it reads "is not".
         CallOk(*c, "Close", {T("{another}")});
         return c;
       }},
      {310, "Current device ID is not valid!", "Не удалось найти устройство с данным ID!",
       [](ErrorCodeTest& t) {
         std::string device;
         auto c = t.Opened(&device);
         CallOk(*c, "Settlement", {T("{another}"), T("")});
         return c;
       }},
      {320, "Device is close!", "Устройство закрыто!",
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         // With no device open, EmergencyReversal reports 320.
         CallOk(*c, "EmergencyReversal", {T("")});
         return c;
       }},
      {340, "Reader lost", nullptr,
       [](ErrorCodeTest& t) {
         std::string device;
         auto c = t.Opened(&device);
         // A failing CloseReader during Close reports 340 with the kit's text.
         t.WriteScenario("CloseReader=false\nLastError=Reader lost\n");
         CallOk(*c, "Close", {T(device)});
         return c;
       }},
      {400, "No valid additional actions!", "Нет доступных дополнительных действий!",
       [](ErrorCodeTest& t) {
         auto c = t.Plain();
         CallOk(*c, "DoAdditionalAction", {T("Anything")});
         return c;
       }},
  };
  for (const Case& k : cases) {
    for (const char16_t* locale : {u"en_US", u"ru_RU"}) {
      SCOPED_TRACE(std::to_string(k.code) + " " + U8(locale));
      WriteScenario("");
      // The locale goes to a separate component from Open(false) before provoke makes its own, so
      // each case expects the language to carry over to the next component.
      Open(false)->SetLocale(locale);
      auto c = k.provoke(*this);
      // Russian text is expected only when the locale begins with 'r' and the case has one.
      const bool russian = locale[0] == u'r' && k.russian != nullptr;
      EXPECT_EQ(LastError(*c), std::make_pair(k.code, std::string(russian ? k.russian : k.english)));
    }
  }
  // Leaves en_US set and the kit files removed, so later tests start from the same state.
  Open(false)->SetLocale(u"en_US");
  RemoveKitFiles();
}

}  // namespace
}  // namespace mpos_test
