#pragma once

#include <QComboBox>

namespace tovikdfu::app {

// The device list's combo box; tells when its list is about to drop down, so that the devices
// can be enumerated again first.
class DeviceComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

  void showPopup() override {
    emit aboutToDropDown();
    QComboBox::showPopup();
  }

 signals:
  void aboutToDropDown();
};

}  // namespace tovikdfu::app
