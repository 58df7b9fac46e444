// Answers the box or dialog that the next call shows by pressing a named
// button, and records what the window said. Windows: a second thread finds
// the window by caption among the process's windows. Linux: Qt's active
// modal widget, when the component runs Qt in the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hostcli {

struct PressedWindow {
  std::string caption;
  std::vector<std::string> texts;  // the window's static texts, in order
  std::string button;              // the button pressed
};

class ButtonPresser {
 public:
  virtual ~ButtonPresser() = default;
  // Arms: the first window (with this caption, when one is given) that has a
  // button with this text gets it pressed. Button texts match without '&'.
  virtual void Arm(const std::string& button, const std::string& caption) = 0;
  // Stops watching; the windows answered since Arm.
  virtual std::vector<PressedWindow> Disarm() = 0;
};

// The presser of this platform; null where none can work.
std::unique_ptr<ButtonPresser> MakeButtonPresser();

}  // namespace hostcli
