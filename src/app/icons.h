#pragma once

#include <QIcon>
#include <QString>

namespace tovikdfu::app {

// The window's icon and the upgrade button's two pictures, rendered from resources/icons at
// build time.
QIcon WindowIcon();
QIcon UpgradeIdleIcon();
QIcon UpgradeRunningIcon();

}  // namespace tovikdfu::app
