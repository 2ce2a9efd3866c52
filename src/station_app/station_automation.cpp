#include "station_app/station_automation.h"

#include <QPushButton>
#include <QTimer>

#include "station_app/device_rows.h"
#include "station_app/station_window.h"

namespace tovikdfu::station_app {
namespace {

constexpr int kFirstLooksMs = 1000;
constexpr int kPollMs = 100;

}  // namespace

void UpgradeAllThenSnapshot(StationWindow& window, const QString& path) {
  QTimer::singleShot(kFirstLooksMs, &window, [&window, path] {
    window.findChild<QPushButton*>(QStringLiteral("upgradeAllButton"))->click();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, path, poll] {
      const DeviceRows& rows = window.rows();
      if (rows.RunningCount() > 0 || rows.Tally().total() == 0) return;
      poll->stop();
      window.grab().save(path);
      window.close();
    });
    poll->start(kPollMs);
  });
}

}  // namespace tovikdfu::station_app
