#pragma once

#include <QString>

namespace tovikdfu::station_app {

class StationWindow;

// When UpgradeAllThenSnapshot takes its picture.
enum class SnapshotMoment {
  kAllEnded,  // once no device runs any more
  // once a device has passed and one has not (failed or unconfirmed) while another still runs,
  // or all ended
  kMidRun,
};

// For the demo, the pictures and end-to-end tests: once a whole look's devices are in the table,
// the window upgrades all of them; at `moment` it saves itself as a PNG at `path`, stops what
// still runs and closes.
void UpgradeAllThenSnapshot(StationWindow& window, const QString& path, SnapshotMoment moment);

}  // namespace tovikdfu::station_app
