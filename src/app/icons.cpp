#include "app/icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace tovikdfu::app {
namespace {

// Draws an SVG file at whatever size is asked for, when it is asked for: start-up renders
// nothing that is not shown, and no image-format plugin is needed.
class SvgIconEngine : public QIconEngine {
 public:
  explicit SvgIconEngine(QString resource) : resource_(std::move(resource)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(mode);
    if (const auto cached = cache_.constFind(key); cached != cache_.constEnd()) return *cached;
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer(resource_).render(&painter);
    painter.end();
    if (mode != QIcon::Normal) {
      // Greyed as the style greys any icon of a disabled control.
      const QStyleOption option;
      pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }
    cache_.insert(key, pixmap);
    return pixmap;
  }

  QIconEngine* clone() const override { return new SvgIconEngine(*this); }

 private:
  QString resource_;
  QHash<QString, QPixmap> cache_;
};

QIcon SvgIcon(const QString& resource) {
  return QIcon(new SvgIconEngine(resource));
}

}  // namespace

QIcon WindowIcon() {
  return SvgIcon(QStringLiteral(":/icons/tovikdfu.svg"));
}
QIcon UpgradeIdleIcon() {
  return SvgIcon(QStringLiteral(":/icons/upgrade-idle.svg"));
}
QIcon UpgradeRunningIcon() {
  return SvgIcon(QStringLiteral(":/icons/upgrade-running.svg"));
}

}  // namespace tovikdfu::app
