#pragma once

#include <QWidget>

#include "oplog/ui_text.h"

class QCheckBox;
class QPushButton;

namespace tovikdfu::station_app {

// The station's buttons: upgrade every listed device that is not current, stop every run, the
// upgrade-on-plug-in switch and the record folder.
class StationControls : public QWidget {
  Q_OBJECT

 public:
  explicit StationControls(const UiTexts& texts, QWidget* parent = nullptr);

  // While the window closes nothing more may be started or switched.
  void Lock();

 signals:
  void upgradeAll();
  void stopAll();
  void upgradeOnPlugInSwitched(bool on);
  void openRecordFolder();

 private:
  QPushButton* upgradeAll_ = nullptr;
  QPushButton* stopAll_ = nullptr;
  QCheckBox* upgradeOnPlugIn_ = nullptr;
  QPushButton* openFolder_ = nullptr;
};

}  // namespace tovikdfu::station_app
