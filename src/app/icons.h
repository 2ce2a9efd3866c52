#pragma once

#include <QIcon>
#include <QString>

namespace tovikdfu::app {

// The window's icon and the upgrade button's two pictures, rendered from resources/icons at
// build time.
QIcon WindowIcon();
QIcon UpgradeIdleIcon();
QIcon UpgradeRunningIcon();

// The picture NAME rendered at build time into the resources as ":/icons/NAME-SIZE.rgba".
QIcon RenderedIcon(const QString& name);

}  // namespace tovikdfu::app
