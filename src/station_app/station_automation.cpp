#include "station_app/station_automation.h"

#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "station_app/device_rows.h"
#include "station_app/station_window.h"

namespace tovikdfu::station_app {
namespace {

constexpr int kPollMs = 100;

// What an operator looks into: a device that failed, or whose return could not be confirmed.
bool Troubled(std::optional<DeviceResult> result) {
  return result == DeviceResult::kFailed || result == DeviceResult::kUnconfirmed;
}

// Saves the window at `path` (once the log pane has scrolled to the selected device's last
// lines), stops what still runs, since closing would otherwise ask, and closes once all ended.
void SnapshotAndClose(StationWindow& window, const QString& path, QTimer* poll) {
  QTimer::singleShot(kPollMs, &window, [&window, path, poll] {
    window.grab().save(path);
    window.findChild<QPushButton*>(QStringLiteral("stopAllButton"))->click();
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
      if (window.rows().RunningCount() > 0) return;
      poll->stop();
      window.close();
    });
  });
}

}  // namespace

void UpgradeAllThenSnapshot(StationWindow& window, const QString& path, SnapshotMoment moment) {
  auto* poll = new QTimer(&window);
  // "Upgrade all" once a whole look has listed the devices and the table shows every row of it:
  // they were all served before the start, so one look lists them together, however long the
  // machine takes to make it.
  auto* firstLook = new QObject(&window);
  QObject::connect(&window, &StationWindow::lookShown, firstLook, [&window, path, poll, moment,
                                                                   firstLook] {
    if (window.rows().rowCount() == 0) return;
    // Once: a further look may be shown before this one's receiver is gone.
    QObject::disconnect(&window, &StationWindow::lookShown, firstLook, nullptr);
    firstLook->deleteLater();
    window.findChild<QPushButton*>(QStringLiteral("upgradeAllButton"))->click();
    QObject::connect(poll, &QTimer::timeout, &window, [&window, path, poll, moment] {
      const DeviceRows& rows = window.rows();
      const ResultCounts& ended = rows.Tally();
      const bool allEnded = rows.RunningCount() == 0 && ended.total() > 0;
      const bool midRun = rows.RunningCount() > 0 && ended[DeviceResult::kSuccess] > 0 &&
                          ended[DeviceResult::kFailed] + ended[DeviceResult::kUnconfirmed] > 0;
      if (!allEnded && !(moment == SnapshotMoment::kMidRun && midRun)) return;
      QObject::disconnect(poll, &QTimer::timeout, nullptr, nullptr);
      // The picture shows the log of the first troubled device, as an operator would look.
      for (int row = 0; row < rows.rowCount(); ++row) {
        if (Troubled(rows.At(row).result)) {
          window.findChild<QTableView*>(QStringLiteral("deviceTable"))->selectRow(row);
          break;
        }
      }
      SnapshotAndClose(window, path, poll);
    });
    poll->start(kPollMs);
  });
}

}  // namespace tovikdfu::station_app
