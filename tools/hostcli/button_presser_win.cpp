// Windows button presser: a watcher thread enumerates the process's top-level
// windows, finds one whose caption matches and that has the named button,
// reads its texts and clicks the button.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "button_presser.h"
#include "value.h"

namespace hostcli {
namespace {

std::string WindowText(HWND window) {
  wchar_t buffer[4096];
  int n = GetWindowTextW(window, buffer, 4096);
  return ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n > 0 ? n : 0));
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

class WinButtonPresser : public ButtonPresser {
 public:
  ~WinButtonPresser() override { Disarm(); }

  void Arm(const std::string& button, const std::string& caption) override {
    Disarm();
    button_ = button;
    caption_ = caption;
    stop_ = false;
    pressed_.clear();
    thread_ = std::thread([this] { Watch(); });
  }

  std::vector<PressedWindow> Disarm() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return pressed_;
  }

 private:
  struct Search {
    WinButtonPresser* self;
    DWORD process;
    HWND window = nullptr;
    HWND button = nullptr;
  };

  static BOOL CALLBACK FindButton(HWND child, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    if (ClassOf(child) == "Button" && IsWindowVisible(child) &&
        WithoutAmpersands(WindowText(child)) == WithoutAmpersands(s->self->button_)) {
      s->button = child;
      return FALSE;
    }
    return TRUE;
  }

  static BOOL CALLBACK FindWindowOf(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != s->process || !IsWindowVisible(window)) return TRUE;
    if (!s->self->caption_.empty() && WindowText(window) != s->self->caption_) return TRUE;
    EnumChildWindows(window, FindButton, param);
    if (s->button != nullptr) {
      s->window = window;
      return FALSE;
    }
    return TRUE;
  }

  static BOOL CALLBACK CollectTexts(HWND child, LPARAM param) {
    auto* texts = reinterpret_cast<std::vector<std::string>*>(param);
    const std::string cls = ClassOf(child);
    if (cls == "Static" || cls == "Edit") {
      std::string text = WindowText(child);
      if (!text.empty()) texts->push_back(text);
    }
    return TRUE;
  }

  void Watch() {
    while (!stop_) {
      Search s{this, GetCurrentProcessId()};
      EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&s));
      if (s.button != nullptr) {
        PressedWindow seen;
        seen.caption = WindowText(s.window);
        seen.button = button_;
        EnumChildWindows(s.window, CollectTexts, reinterpret_cast<LPARAM>(&seen.texts));
        PostMessageW(s.button, BM_CLICK, 0, 0);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          pressed_.push_back(seen);
        }
        // Wait for that window to go before looking for the next one.
        for (int i = 0; i < 200 && IsWindow(s.window) && IsWindowVisible(s.window) && !stop_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string button_;
  std::string caption_;
  std::atomic<bool> stop_{true};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<PressedWindow> pressed_;
};

}  // namespace

std::unique_ptr<ButtonPresser> MakeButtonPresser() { return std::make_unique<WinButtonPresser>(); }

}  // namespace hostcli
