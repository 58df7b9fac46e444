// The gateway driver in a Russian Windows (thread locale 0x419, ANSI code
// page 1251): SetLocale, the module's Windows-1251 texts, and the receipt
// box and dialog as real windows, found by caption and closed from a second
// thread.
#include <windows.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <thread>

#include "button_presser.h"
#include "gateway_fixture.h"

namespace gateway_test {
namespace {

class GatewayRussian : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    Create();
    UseStandIn();
    component_->SetLocale(u"en_US");  // any name: the driver takes Russian
  }
  // Runs an action while a presser answers the window it shows with the
  // button named (the system's box says "ОК" in Cyrillic here, the
  // driver's dialog "OK").
  std::vector<hostcli::PressedWindow> Action(const std::u16string& name, const std::string& caption,
                                             const std::string& button, bool* outcome) {
    auto presser = hostcli::MakeButtonPresser();
    presser->Arm(button, caption);
    const CallOutcome r = Call(u"DoAdditionalAction", {Value::Text(name)});
    EXPECT_TRUE(r.called);
    *outcome = r.result.boolean;
    return presser->Disarm();
  }
};

const char kBoxButton[] = "ОК";

std::string Lines(int lineFeeds) {
  std::string text = "СТРОКА 0";
  for (int i = 1; i <= lineFeeds; ++i) text += "\nСТРОКА " + std::to_string(i);
  return text;
}
std::string Escaped(std::string text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  return out;
}
std::string Utf8(const std::wstring& w) {
  return hostcli::ToUtf8(std::u16string(w.begin(), w.end()));
}

// SetLocale gives the gateway a Russian run-time locale of its own, whatever
// name the host passes (the module's Windows-1251 texts then convert, see
// below); the process's C locale, shared with the host and every other
// library, stays as the process started it.
TEST_F(GatewayRussian, SetLocaleLeavesTheProcessLocaleAlone) {
  const char* name = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "C");
  Scenario(Cp1251("info=ТЕРМ1,КАССА\n"));
  for (const char16_t* locale : {u"ru_RU", u"C", u"German_Germany.1252"}) {
    SCOPED_TRACE(hostcli::ToUtf8(locale));
    component_->SetLocale(locale);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_EQ(Call(u"Open", {Value::Text(u"")}).params[0].text, u"ТЕРМ1_КАССА");
  }
}


TEST_F(GatewayRussian, ReceiptBoxWithoutAnOpenModule) {
  const std::string receipt = Lines(50);
  Scenario(Cp1251("receipt=" + Escaped(receipt) + "\n"));
  bool ok = false;
  const auto windows = Action(u"EchoTest", "Эхо-Тест", kBoxButton, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].caption, "Эхо-Тест");
  ASSERT_FALSE(windows[0].texts.empty());
  std::string shown = windows[0].texts[0];
  for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
  EXPECT_EQ(shown, receipt);
  EXPECT_EQ(Protocols(), std::vector<std::string>{"15"});
}

TEST_F(GatewayRussian, ReceiptDialogIsCentredWithTheTextInItsEdit) {
  Scenario(Cp1251("receipt=ОТЧЕТ\\r\\nСТРОКА 1\\nСТРОКА 2\n"));
  struct Seen {
    std::atomic<bool> found{false};
    RECT desktop{}, dialog{};
    bool focusOnEdit = false;
    std::wstring title, text;
  } seen;
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop && !seen.found) {
      HWND dialog = FindWindowW(nullptr, L"Краткий отчет");
      if (dialog != nullptr && IsWindowVisible(dialog) &&
          GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId()) {
        GetWindowRect(GetDesktopWindow(), &seen.desktop);
        GetWindowRect(dialog, &seen.dialog);
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui);
        seen.focusOnEdit = gui.hwndFocus == GetDlgItem(dialog, 1002);
        wchar_t buffer[1024] = {};
        GetWindowTextW(dialog, buffer, 1024);
        seen.title = buffer;
        GetDlgItemTextW(dialog, 1002, buffer, 1024);
        seen.text = buffer;
        seen.found = true;
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
      Sleep(20);
    }
  });
  const CallOutcome r = Call(u"DoAdditionalAction", {Value::Text(u"SmallReport")});
  stop = true;
  watcher.join();
  EXPECT_TRUE(r.result.boolean);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(Utf8(seen.title), "Краткий отчет");
  // Line feeds became CR LF; the CR that stood before one is doubled.
  EXPECT_EQ(Utf8(seen.text), "ОТЧЕТ\r\r\nСТРОКА 1\r\nСТРОКА 2");
  EXPECT_TRUE(seen.focusOnEdit);
  const int width = seen.dialog.right - seen.dialog.left;
  const int height = seen.dialog.bottom - seen.dialog.top;
  EXPECT_EQ(seen.dialog.left, seen.desktop.right / 2 - width / 2);
  EXPECT_EQ(seen.dialog.top, seen.desktop.bottom / 2 - height / 2);
}

TEST_F(GatewayRussian, WithAnOpenModuleTheLengthChoosesTheWindow) {
  ASSERT_TRUE(Call(u"Open", {Value::Text(u"")}).result.boolean);
  struct Row { int lineFeeds; const char* action; const char* caption; bool dialog; };
  const Row rows[] = {
      {21, "EchoTest", "Эхо-Тест", true},
      {20, "SmallReport", "Краткий отчет", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lineFeeds);
    Scenario(Cp1251("receipt=" + Escaped(Lines(r.lineFeeds)) + "\n"));
    bool ok = false;
    const auto windows = Action(hostcli::FromUtf8(r.action), r.caption, r.dialog ? "OK" : kBoxButton, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(windows.size(), 1u);
    // The dialog shows its text in an edit with CR LF line ends.
    ASSERT_FALSE(windows[0].texts.empty());
    const bool crlf = windows[0].texts[0].find("\r\n") != std::string::npos;
    EXPECT_EQ(crlf, r.dialog);
  }
}

TEST_F(GatewayRussian, SettlementActionWithoutAModuleShowsTheDialog) {
  Scenario(Cp1251("receipt.4=ИТОГИ\\nСОВПАЛИ\n"));
  ASSERT_TRUE(Set(u"Protocol", Value::Int(14)));
  bool ok = false;
  const auto windows = Action(u"Settlement", "Сверка итогов", "OK", &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_FALSE(windows[0].texts.empty());
  EXPECT_EQ(windows[0].texts[0], "ИТОГИ\r\nСОВПАЛИ");
  EXPECT_EQ(Requests(), std::vector<std::string>{"1 4"});
  EXPECT_EQ(Protocols(), std::vector<std::string>{"15"});
}

// SetLocale may come late or never: the receipt windows read the module's
// text in the system's code page, so they show it the same before and after.
class GatewayRussianBeforeSetLocale : public GatewayRussian {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    std::setlocale(LC_ALL, "C");  // the run time as a process starts
    Create();
    UseStandIn();
  }
};

// The gateway's own run-time locale is Russian from the start: the module's
// texts convert, and a Cyrillic receipt number goes out in Windows-1251,
// before the host's first SetLocale as after it.
TEST_F(GatewayRussianBeforeSetLocale, ModuleTextsConvertFromWindows1251) {
  std::string result;
  for (int i = 0; i < 33; ++i) result += (i ? "," : "") + std::string(i == 4 ? "КАРТА МИР" : "0");
  Scenario(Cp1251("answer=51 ОТКАЗ: НЕДОСТАТОЧНО СРЕДСТВ\nresult=" + result +
                  "\nreceipt=МИРАВЕЛБАНК\\nОТКАЗ\ninfo=ТЕРМ1,КАССА\n"));
  ASSERT_TRUE(Set(u"Protocol", Value::Int(14)));
  for (bool localeSet : {false, true}) {
    SCOPED_TRACE(localeSet ? "after SetLocale" : "before SetLocale");
    if (localeSet) component_->SetLocale(u"en_US");
    const CallOutcome open = Call(u"Open", {Value::Text(u"")});
    EXPECT_EQ(open.params[0].text, u"ТЕРМ1_КАССА");
    ClearLog();
    const CallOutcome r = Card(u"PayByPaymentCard", Value::Float(12.34), u"Чек№5");
    EXPECT_FALSE(r.result.boolean);
    EXPECT_EQ(r.params[1].text, u"КАРТА МИР");
    EXPECT_EQ(r.params[6].text, u"МИРАВЕЛБАНК\nОТКАЗ\n[cut]\nМИРАВЕЛБАНК\nОТКАЗ");
    std::u16string text;
    EXPECT_EQ(LastError(&text), 51);
    EXPECT_EQ(text, u"51 ОТКАЗ: НЕДОСТАТОЧНО СРЕДСТВ");
    // The receipt number went to the module in Windows-1251.
    EXPECT_EQ(Requests(), std::vector<std::string>{Cp1251("1 1 1234 Чек№5")});
  }
}

TEST_F(GatewayRussianBeforeSetLocale, ReceiptWindowsReadTheSameBeforeAndAfterSetLocale) {
  Scenario(Cp1251("receipt=МИРАВЕЛБАНК\\nСВЯЗЬ В НОРМЕ\nreceipt.33=КРАТКИЙ ОТЧЕТ\\nИТОГО: 0\n"));
  for (bool localeSet : {false, true}) {
    SCOPED_TRACE(localeSet ? "after SetLocale" : "before SetLocale");
    if (localeSet) component_->SetLocale(u"ru_RU");
    bool ok = false;
    auto windows = Action(u"EchoTest", "Эхо-Тест", kBoxButton, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_FALSE(windows[0].texts.empty());
    std::string shown = windows[0].texts[0];
    for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
    EXPECT_EQ(shown, "МИРАВЕЛБАНК\nСВЯЗЬ В НОРМЕ");
    windows = Action(u"SmallReport", "Краткий отчет", "OK", &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_FALSE(windows[0].texts.empty());
    EXPECT_EQ(windows[0].texts[0], "КРАТКИЙ ОТЧЕТ\r\nИТОГО: 0");
  }
}

TEST_F(GatewayRussian, FailedOrEmptyActionsShowNothing) {
  for (const char* scenario : {"answer=12 ERR\nreceipt=R\n", "receipt=\n"}) {
    SCOPED_TRACE(scenario);
    Scenario(scenario);
    bool ok = false;
    const auto windows = Action(u"HostTest", "", kBoxButton, &ok);
    EXPECT_EQ(ok, std::strncmp(scenario, "receipt", 7) == 0);
    EXPECT_TRUE(windows.empty());
  }
}

}  // namespace
}  // namespace gateway_test
