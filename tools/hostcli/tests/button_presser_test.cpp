// The presser answers a real box shown on this thread, and reports a box
// that nobody answers, then closes it at the time-out.
#include "button_presser.h"

#include <gtest/gtest.h>

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <QApplication>
#include <QMessageBox>
#endif

namespace hostcli {
namespace {

// What the presser told about windows nobody answered.
struct Events {
  std::mutex mutex;
  std::vector<WaitingWindow> seen;
  WaitingListener Listener() {
    return [this](const WaitingWindow& w) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(w);
    };
  }
  std::vector<WaitingWindow::Event> Kinds() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<WaitingWindow::Event> kinds;
    for (const WaitingWindow& w : seen) kinds.push_back(w.event);
    return kinds;
  }
};

using Event = WaitingWindow::Event;

#if defined(_WIN32)

TEST(ButtonPresser, PressesTheNamedButtonAndReadsTheBox) {
  struct Row {
    const char* button;
    int expected;
  } rows[] = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    auto presser = MakeButtonPresser();
    ASSERT_TRUE(presser);
    presser->Arm(row.button, "Approval");
    const int answer = MessageBoxW(nullptr, L"Pay 10.00?", L"Approval", MB_OKCANCEL);
    auto seen = presser->Disarm();
    EXPECT_EQ(answer, row.expected);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Approval");
    EXPECT_EQ(seen[0].button, row.button);
    ASSERT_FALSE(seen[0].texts.empty());
    EXPECT_EQ(seen[0].texts[0], "Pay 10.00?");
  }
}

// A modal dialog "Question" with the text "Go on?" and the buttons Yes (100)
// and No (101) that ignores its close box and Escape, built in memory.
class StickyDialog {
 public:
  StickyDialog() {
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE);
    Dword(0);
    Word(3);  // items
    for (short v : {10, 10, 160, 60}) Word(static_cast<WORD>(v));
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    Text(L"Question");
    Item(0x0082, 0, L"Go on?", 10, 10, 140, 12);
    Item(0x0080, 100, L"Yes", 10, 35, 60, 14);
    Item(0x0080, 101, L"No", 90, 35, 60, 14);
  }
  int Run() {
    return static_cast<int>(DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                    reinterpret_cast<DLGTEMPLATE*>(words_.data()), nullptr, Proc, 0));
  }

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM w, LPARAM) {
    if (message == WM_INITDIALOG || message == WM_CLOSE) return TRUE;  // closing does nothing
    if (message == WM_COMMAND && (LOWORD(w) == 100 || LOWORD(w) == 101)) {
      EndDialog(dialog, LOWORD(w));
      return TRUE;
    }
    return message == WM_COMMAND;  // Escape (IDCANCEL) does nothing either
  }
  void Word(WORD w) { words_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const wchar_t* text) {
    for (; *text; ++text) Word(static_cast<WORD>(*text));
    Word(0);
  }
  void Item(WORD atom, WORD id, const wchar_t* text, short x, short y, short cx, short cy) {
    if (words_.size() % 2) Word(0);  // items start on a 4-byte boundary
    Dword(WS_CHILD | WS_VISIBLE | (atom == 0x0080 ? BS_PUSHBUTTON : 0));
    Dword(0);
    for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Word(id);
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);  // no creation data
  }
  std::vector<WORD> words_;
};

// A box that closes answers as its close box does; a dialog that will not
// close gets its last button pressed, so that the call ends either way.
TEST(ButtonPresser, AWindowNobodyAnswersIsReportedThenEnded) {
  struct Row {
    const char* name;
    int (*show)();
    int expected;
    std::vector<Event> events;
  } rows[] = {
      {"closes", [] { return MessageBoxW(nullptr, L"Go on?", L"Question", MB_OKCANCEL); }, IDCANCEL,
       {Event::Waiting, Event::Closed}},
      {"will not close", [] { return StickyDialog().Run(); }, 101,
       {Event::Waiting, Event::Closed, Event::Pressed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Events events;
    auto presser = MakeButtonPresser();
    presser->WatchWaiting(std::chrono::seconds(2), events.Listener());
    presser->Arm("OK", "Some other window");
    const int answer = row.show();
    EXPECT_TRUE(presser->Disarm().empty());
    EXPECT_EQ(answer, row.expected);
    EXPECT_EQ(events.Kinds(), row.events);
    ASSERT_FALSE(events.seen.empty());
    EXPECT_EQ(events.seen[0].caption, "Question");
    EXPECT_EQ(events.seen[0].texts, std::vector<std::string>{"Go on?"});
    EXPECT_EQ(events.seen[0].buttons.size(), 2u);
    if (events.seen.size() == 3) {
      EXPECT_EQ(events.seen[2].button, "No");
    }
  }
}

// A window whose thread does not answer (here: this thread, busy, then
// stopping the watcher) cannot hold the watcher: its texts are asked with a
// time limit.
TEST(ButtonPresser, AWindowOfABusyThreadDoesNotHoldTheWatcher) {
  HWND window = CreateWindowExW(0, L"STATIC", L"Busy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 10, 10, 60, 20, window, nullptr, nullptr, nullptr);
  Events events;
  auto presser = MakeButtonPresser();
  presser->WatchWaiting(std::chrono::seconds(0), events.Listener());
  presser->Arm("Yes", "Busy");
  Sleep(1500);  // no messages are handled meanwhile
  const DWORD start = GetTickCount();
  EXPECT_TRUE(presser->Disarm().empty());
  EXPECT_LT(GetTickCount() - start, 3000u);
  DestroyWindow(window);
}

#else

TEST(ButtonPresser, AQtBoxNobodyAnswersIsReportedThenRejected) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "hostcli_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  Events events;
  auto presser = MakeButtonPresser();
  presser->WatchWaiting(std::chrono::milliseconds(1500), events.Listener());
  presser->Arm("", "");
  QMessageBox box(QMessageBox::Question, "Question", "Go on?", QMessageBox::Yes | QMessageBox::No);
  box.exec();
  EXPECT_TRUE(presser->Disarm().empty());
  EXPECT_EQ(events.Kinds(), (std::vector<Event>{Event::Waiting, Event::Closed}));
  ASSERT_FALSE(events.seen.empty());
  EXPECT_EQ(events.seen[0].caption, "Question");
  EXPECT_EQ(events.seen[0].texts, std::vector<std::string>{"Go on?"});
  EXPECT_EQ(events.seen[0].buttons, (std::vector<std::string>{"Yes", "No"}));
}

#endif

}  // namespace
}  // namespace hostcli
