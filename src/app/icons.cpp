#include "app/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tovikdfu::app {
namespace {

// Rendered at the sizes the window system and the buttons ask for, so that no image-format
// plugin is needed at run time.
QIcon SvgIcon(const QString& resource) {
  QSvgRenderer renderer(resource);
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon WindowIcon() { return SvgIcon(QStringLiteral(":/icons/tovikdfu.svg")); }
QIcon UpgradeIdleIcon() { return SvgIcon(QStringLiteral(":/icons/upgrade-idle.svg")); }
QIcon UpgradeRunningIcon() { return SvgIcon(QStringLiteral(":/icons/upgrade-running.svg")); }

}  // namespace tovikdfu::app
