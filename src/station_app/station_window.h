#pragma once

#include <QWidget>
#include <memory>
#include <thread>

#include "oplog/ui_text.h"
#include "package/package_reader.h"
#include "station/station_session.h"
#include "station_app/daily_record.h"
#include "station_app/posted_calls.h"
#include "station_app/session_bridge.h"

class QTimer;

namespace tovikdfu::station_app {

class DeviceLogPane;
class DeviceRows;
class DeviceTable;
class StationControls;
class StationHeader;

// The station window: the package's devices, one row each, upgraded all at once or as they are
// plugged in, the selected one's log below, every attempt recorded in `recordFolder`. The
// devices are looked for on a thread of its own; what the devices' runs show reaches the window
// through posted calls, so the interface thread never waits for a device.
class StationWindow : public QWidget {
  Q_OBJECT

 public:
  // `package` must have been accepted; `logicalDpi` is the screen's.
  StationWindow(const Package& package, HidBackend& backend, int logicalDpi,
                const QString& recordFolder);
  ~StationWindow() override;

  const DeviceRows& rows() const { return *rows_; }
  bool closing() const { return closing_; }

 signals:
  // A look has ended and the table shows all it found: the rows of one look arrive in calls of
  // their own, so a table read between them may show only some of the devices.
  void lookShown();

 protected:
  // With devices running, asks whether to stop them; then stops them all and closes once every
  // run has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The rows drive the per-row stop buttons, the counters and the log pane.
  void ConnectRows();
  void Tick();
  void UpgradeAll();
  void ShowCounts();
  void SelectionChanged();
  void BeginClosing();
  bool AllRunsEnded() const;

  UiTexts texts_;
  QString recordFolder_;

  // Children of the window.
  DeviceRows* rows_ = nullptr;
  StationHeader* header_ = nullptr;
  StationControls* controls_ = nullptr;
  DeviceTable* table_ = nullptr;
  DeviceLogPane* log_ = nullptr;
  QTimer* ticker_ = nullptr;
  bool closing_ = false;

  // Destroyed in this order, last first: the looking ends, then every run (which may still post
  // calls), then what they post to.
  DailyRecord record_;
  PostedCalls calls_;
  SessionBridge bridge_;
  std::unique_ptr<StationSession> session_;
  std::jthread looker_;
};

}  // namespace tovikdfu::station_app
