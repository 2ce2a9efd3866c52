#pragma once

#include <QPainter>
#include <QPushButton>

namespace tovikdfu::app {

// A flat push button that keeps a thin frame: a flat button of the style draws no frame until it
// is pressed, and without one the caption reads as a label.
class FramedButton : public QPushButton {
 public:
  explicit FramedButton(QWidget* parent) : QPushButton(parent) { setFlat(true); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace tovikdfu::app
