#pragma once

#include <QString>

namespace tovikdfu::station_app {

class StationWindow;

// For the demo and end-to-end tests: a second after it is shown, the window upgrades all its
// listed devices; once none runs any more it saves itself as a PNG at `path` and closes.
void UpgradeAllThenSnapshot(StationWindow& window, const QString& path);

}  // namespace tovikdfu::station_app
