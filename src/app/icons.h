#pragma once

#include <QIcon>
#include <QString>

namespace tovikdfu::app {

// The window's icon and the upgrade button's two pictures, drawn from the SVG files compiled in.
QIcon WindowIcon();
QIcon UpgradeIdleIcon();
QIcon UpgradeRunningIcon();

}  // namespace tovikdfu::app
