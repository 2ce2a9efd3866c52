#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace tovikdfu::app {

// Runs `then` once, as soon as `widget` has been painted for the first time: the moment a
// window is on screen.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget& widget, std::function<void()> then)
      : QObject(&widget), then_(std::move(then)) {
    widget.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && then_) {
      // The filter sees the paint before the widget handles it; the call comes after.
      QTimer::singleShot(0, this, std::exchange(then_, nullptr));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
};

}  // namespace tovikdfu::app
