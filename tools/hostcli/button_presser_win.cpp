// Windows button presser: a watcher thread enumerates the process's top-level
// windows, finds one whose caption matches and that has the named button,
// reads its texts and clicks the button. Other windows with buttons that stay
// open are reported as waiting and closed at the time-out.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "button_presser.h"
#include "value.h"

namespace hostcli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a window stays open before it counts as waiting, and how long a
// closed window may take to go before its last button is pressed instead.
constexpr auto kWaitingAfter = std::chrono::seconds(1);
constexpr auto kCloseGrace = std::chrono::seconds(2);

// A window's text, asked with a time limit: the thread that owns the window
// may be busy (or waiting for this watcher to stop), and a plain
// GetWindowText would then wait for it for ever.
// *answered (may be null) tells whether the owner answered in time.
std::string WindowText(HWND window, bool* answered = nullptr) {
  wchar_t buffer[4096];
  DWORD_PTR n = 0;
  const bool ok =
      SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 200, &n) != 0;
  if (!ok) n = 0;
  if (answered != nullptr) *answered = ok;
  return ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n < 4096 ? n : 4095));
}

std::string WithoutAmpersands(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '&') out += c;
  return out;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

bool IsButton(HWND child) { return ClassOf(child) == "Button" && IsWindowVisible(child); }

// What a window shows: its static texts and its buttons, in order.
// complete: every child answered in time (a busy owner thread may not).
struct Contents {
  std::vector<std::string> texts;
  std::vector<std::pair<HWND, std::string>> buttons;
  bool complete = true;
};

BOOL CALLBACK CollectContents(HWND child, LPARAM param) {
  auto* contents = reinterpret_cast<Contents*>(param);
  const std::string cls = ClassOf(child);
  bool answered = true;
  if (cls == "Static" || cls == "Edit") {
    std::string text = WindowText(child, &answered);
    if (!text.empty()) contents->texts.push_back(text);
  } else if (IsButton(child)) {
    contents->buttons.emplace_back(child, WithoutAmpersands(WindowText(child, &answered)));
  }
  if (!answered) contents->complete = false;
  return TRUE;
}

Contents ContentsOf(HWND window) {
  Contents contents;
  EnumChildWindows(window, CollectContents, reinterpret_cast<LPARAM>(&contents));
  return contents;
}

BOOL CALLBACK CollectOpenWindows(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

class WinButtonPresser : public ButtonPresser {
 public:
  ~WinButtonPresser() override { Disarm(); }

  void WatchWaiting(std::chrono::milliseconds timeout, WaitingListener listener) override {
    timeout_ = timeout;
    listener_ = std::move(listener);
  }

  void Arm(const std::string& button, const std::string& caption) override {
    Disarm();
    button_ = WithoutAmpersands(button);
    caption_ = caption;
    stop_ = false;
    pressed_.clear();
    seen_.clear();
    thread_ = std::thread([this] { Watch(); });
  }

  std::vector<PressedWindow> Disarm() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return pressed_;
  }

 private:
  // A window seen open without being answered.
  struct Seen {
    Clock::time_point since;
    bool reported = false;
    bool closed = false;
    Clock::time_point closedAt;
    bool pressed = false;
  };

  // *caption: the window's caption as read here, which is what the caller is
  // told it pressed (a second read may time out on a busy owner thread).
  bool IsTheOneToPress(HWND window, const Contents& contents, HWND* button, std::string* caption) const {
    if (button_.empty()) return false;
    bool answered = false;
    *caption = WindowText(window, &answered);
    if (!answered) return false;
    if (!caption_.empty() && *caption != caption_) return false;
    for (const auto& b : contents.buttons)
      if (b.second == button_) {
        *button = b.first;
        return true;
      }
    return false;
  }

  void Press(HWND window, HWND button, const Contents& contents, const std::string& caption) {
    PressedWindow seen{caption, contents.texts, button_};
    PostMessageW(button, BM_CLICK, 0, 0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pressed_.push_back(seen);
    }
    // Wait for that window to go before looking for the next one.
    for (int i = 0; i < 200 && IsWindow(window) && IsWindowVisible(window) && !stop_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void Tell(WaitingWindow::Event event, HWND window, const Contents& contents, const std::string& button) {
    if (!listener_) return;
    WaitingWindow w;
    w.event = event;
    w.caption = WindowText(window);
    w.texts = contents.texts;
    for (const auto& b : contents.buttons) w.buttons.push_back(b.second);
    w.button = button;
    listener_(w);
  }

  // A window nobody answers: reported once, closed at the time-out, and its
  // last button pressed when it will not close.
  void Follow(HWND window, const Contents& contents) {
    const Clock::time_point now = Clock::now();
    auto found = seen_.find(window);
    if (found == seen_.end()) found = seen_.emplace(window, Seen{now}).first;
    Seen& s = found->second;
    if (!s.reported && now - s.since >= kWaitingAfter) {
      s.reported = true;
      Tell(WaitingWindow::Event::Waiting, window, contents, {});
    }
    if (timeout_.count() <= 0) return;
    if (!s.closed && now - s.since >= timeout_) {
      s.closed = true;
      s.closedAt = now;
      Tell(WaitingWindow::Event::Closed, window, contents, {});
      PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (s.closed && !s.pressed && now - s.closedAt >= kCloseGrace && !contents.buttons.empty()) {
      s.pressed = true;
      Tell(WaitingWindow::Event::Pressed, window, contents, contents.buttons.back().second);
      PostMessageW(contents.buttons.back().first, BM_CLICK, 0, 0);
    }
  }

  void Watch() {
    while (!stop_) {
      std::vector<HWND> open;
      EnumWindows(CollectOpenWindows, reinterpret_cast<LPARAM>(&open));
      for (HWND window : open) {
        const Contents contents = ContentsOf(window);
        if (contents.buttons.empty()) continue;
        HWND button = nullptr;
        std::string caption;
        // A window is pressed only once all its texts were read: what the
        // caller is told it showed must be whole.
        if (contents.complete && IsTheOneToPress(window, contents, &button, &caption)) {
          Press(window, button, contents, caption);
          break;  // look again: the windows have changed
        }
        Follow(window, contents);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string button_;
  std::string caption_;
  std::chrono::milliseconds timeout_{0};
  WaitingListener listener_;
  std::atomic<bool> stop_{true};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<PressedWindow> pressed_;
  std::map<HWND, Seen> seen_;  // the watcher thread's own
};

}  // namespace

std::unique_ptr<ButtonPresser> MakeButtonPresser() { return std::make_unique<WinButtonPresser>(); }

}  // namespace hostcli
