// Linux button presser for components that run Qt in the process: a timer
// on the host thread (the box runs its modal loop there) looks at Qt's
// active modal widget, records its title and label texts and clicks the
// button whose text matches once the widget is on the screen and active. A modal widget nobody answers is reported as
// waiting and rejected at the time-out.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "button_presser.h"

namespace hostcli {
namespace {

// How long a widget stays open before it counts as waiting.
constexpr qint64 kWaitingAfterMs = 1000;

std::string WithoutAmpersands(const QString& text) {
  QString plain = text;
  plain.remove(QLatin1Char('&'));
  return plain.toStdString();
}

std::string WithoutAmpersands(const std::string& text) {
  return WithoutAmpersands(QString::fromStdString(text));
}

std::vector<std::string> LabelsOf(QWidget* window) {
  std::vector<std::string> texts;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
  return texts;
}

std::vector<QAbstractButton*> ButtonsOf(QWidget* window) {
  std::vector<QAbstractButton*> buttons;
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (button->isVisible()) buttons.push_back(button);
  return buttons;
}

class QtButtonPresser : public ButtonPresser {
 public:
  ~QtButtonPresser() override { Disarm(); }

  void WatchWaiting(std::chrono::milliseconds timeout, WaitingListener listener) override {
    timeout_ = timeout;
    listener_ = std::move(listener);
  }

  void Arm(const std::string& button, const std::string& caption) override {
    Disarm();
    button_ = WithoutAmpersands(button);
    caption_ = caption;
    pressed_.clear();
    // Timers need the application object's event dispatcher on this thread.
    if (QCoreApplication::instance() == nullptr) return;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(20);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
    timer_->start();
  }

  std::vector<PressedWindow> Disarm() override {
    timer_.reset();
    return pressed_;
  }

 private:
  bool PressIfAsked(QWidget* window, const std::vector<QAbstractButton*>& buttons) {
    if (button_.empty()) return false;
    if (!caption_.empty() && window->windowTitle().toStdString() != caption_) return false;
    for (QAbstractButton* button : buttons) {
      if (WithoutAmpersands(button->text()) != button_) continue;
      pressed_.push_back({window->windowTitle().toStdString(), LabelsOf(window), button_});
      button->click();
      return true;
    }
    return false;
  }

  void Tell(WaitingWindow::Event event, QWidget* window, const std::vector<QAbstractButton*>& buttons) {
    if (!listener_) return;
    WaitingWindow w;
    w.event = event;
    w.caption = window->windowTitle().toStdString();
    w.texts = LabelsOf(window);
    for (QAbstractButton* button : buttons) w.buttons.push_back(WithoutAmpersands(button->text()));
    listener_(w);
  }

  // A widget nobody answers: reported once, rejected (or closed) at the
  // time-out, which ends its modal loop whatever buttons it has.
  void Follow(QWidget* window, const std::vector<QAbstractButton*>& buttons) {
    if (waiting_ != window) {
      waiting_ = window;
      since_.start();
      reported_ = closed_ = false;
    }
    if (!reported_ && since_.elapsed() >= kWaitingAfterMs) {
      reported_ = true;
      Tell(WaitingWindow::Event::Waiting, window, buttons);
    }
    if (timeout_.count() > 0 && !closed_ && since_.elapsed() >= timeout_.count()) {
      closed_ = true;
      Tell(WaitingWindow::Event::Closed, window, buttons);
      if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
      else window->close();
    }
  }

  // A box is answered, as a person answers it, once it is shown and active:
  // closed before that, the window system's late activation of the closed
  // window fails (an X error on a display without a window manager).
  static bool Shown(QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed() && window->isActiveWindow();
  }

  void Poll() {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible()) return;
    const std::vector<QAbstractButton*> buttons = ButtonsOf(window);
    if (!(Shown(window) && PressIfAsked(window, buttons))) Follow(window, buttons);
  }

  std::string button_;
  std::string caption_;
  std::chrono::milliseconds timeout_{0};
  WaitingListener listener_;
  std::unique_ptr<QTimer> timer_;
  std::vector<PressedWindow> pressed_;
  QPointer<QWidget> waiting_;
  QElapsedTimer since_;
  bool reported_ = false;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<ButtonPresser> MakeButtonPresser() { return std::make_unique<QtButtonPresser>(); }

}  // namespace hostcli
