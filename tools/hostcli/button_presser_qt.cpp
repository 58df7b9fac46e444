// Linux button presser for components that run Qt in the process: a timer
// on the host thread (the box runs its modal loop there) looks at Qt's
// active modal widget, records its title and label texts and clicks the
// button whose text matches.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "button_presser.h"

namespace hostcli {
namespace {

std::string WithoutAmpersands(const QString& text) {
  QString plain = text;
  plain.remove(QLatin1Char('&'));
  return plain.toStdString();
}

std::string WithoutAmpersands(const std::string& text) {
  return WithoutAmpersands(QString::fromStdString(text));
}

class QtButtonPresser : public ButtonPresser {
 public:
  ~QtButtonPresser() override { Disarm(); }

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
  void Poll() {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible()) return;
    if (!caption_.empty() && window->windowTitle().toStdString() != caption_) return;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
      if (!button->isVisible() || WithoutAmpersands(button->text()) != button_) continue;
      PressedWindow seen;
      seen.caption = window->windowTitle().toStdString();
      seen.button = button_;
      for (QLabel* label : window->findChildren<QLabel*>())
        if (!label->text().isEmpty()) seen.texts.push_back(label->text().toStdString());
      pressed_.push_back(seen);
      button->click();
      return;
    }
  }

  std::string button_;
  std::string caption_;
  std::unique_ptr<QTimer> timer_;
  std::vector<PressedWindow> pressed_;
};

}  // namespace

std::unique_ptr<ButtonPresser> MakeButtonPresser() { return std::make_unique<QtButtonPresser>(); }

}  // namespace hostcli
