// Watches the windows a call shows. Answers the box or dialog of the call by
// pressing a named button and records what the window said; a window that
// nobody answers is reported while the call waits for it and, after a
// time-out, closed so that the call ends. Windows: a second thread finds the
// window by caption among the process's windows. Linux: Qt's active modal
// widget, when the component runs Qt in the process.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostcli {

struct PressedWindow {
  std::string caption;
  std::vector<std::string> texts;  // the window's static texts, in order
  std::string button;              // the button pressed
};

// A window that stays open with nobody to answer it.
struct WaitingWindow {
  enum class Event {
    Waiting,  // seen open for a second, not answered
    Closed,   // still open at the time-out: closed as its close box would
    Pressed,  // it refused to close: `button` (its last one) was pressed
  };
  Event event = Event::Waiting;
  std::string caption;
  std::vector<std::string> texts;    // static texts, in order
  std::vector<std::string> buttons;  // button texts, without '&'
  std::string button;                // Pressed: the button pressed
};

// Called on the watching thread (Windows) or the host thread (Qt).
using WaitingListener = std::function<void(const WaitingWindow&)>;

class ButtonPresser {
 public:
  virtual ~ButtonPresser() = default;
  // Before Arm: any window with buttons that the call leaves open and that
  // is not the one to press is reported once through `listener`; when it is
  // still open `timeout` after it appeared it is closed (zero: never).
  virtual void WatchWaiting(std::chrono::milliseconds timeout, WaitingListener listener) = 0;
  // Arms: the first window (with this caption, when one is given) that has a
  // button with this text gets it pressed. Button texts match without '&'.
  // An empty button text presses nothing: the call is only watched.
  virtual void Arm(const std::string& button, const std::string& caption) = 0;
  // Stops watching; the windows answered since Arm.
  virtual std::vector<PressedWindow> Disarm() = 0;
};

// The presser of this platform; null where none can work.
std::unique_ptr<ButtonPresser> MakeButtonPresser();

}  // namespace hostcli
