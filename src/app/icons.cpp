#include "app/icons.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace tovikdfu::app {
namespace {

// Serves the pictures rendered at build time, ":/icons/NAME-SIZE.rgba" (raw premultiplied RGBA,
// SIZE x SIZE): the smallest one at least as large as asked for, scaled down to the size asked
// for. Nothing is read before it is shown, and no image decoder is involved.
class RenderedIconEngine : public QIconEngine {
 public:
  explicit RenderedIconEngine(QString name) : name_(std::move(name)) {
    const QString prefix = name_ + QLatin1Char('-');
    const QString suffix = QStringLiteral(".rgba");
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList(QDir::Files)) {
      if (!file.startsWith(prefix) || !file.endsWith(suffix)) continue;
      bool isSize = false;
      const int side = QStringView(file).sliced(prefix.size(), file.size() - prefix.size() -
                                                                   suffix.size()).toInt(&isSize);
      if (isSize && side > 0) sides_.append(side);
    }
    std::sort(sides_.begin(), sides_.end());
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(mode);
    if (const auto cached = cache_.constFind(key); cached != cache_.constEnd()) return *cached;
    QPixmap pixmap = QPixmap::fromImage(Picture(std::max(size.width(), size.height()))
                                            .scaled(size, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation));
    if (mode != QIcon::Normal) {
      // Greyed as the style greys any icon of a disabled control.
      const QStyleOption option;
      pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }
    cache_.insert(key, pixmap);
    return pixmap;
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const int side : sides_) sizes.append(QSize(side, side));
    return sizes;
  }

  QIconEngine* clone() const override { return new RenderedIconEngine(*this); }

 private:
  // The rendered picture for `side` pixels: the smallest that is not smaller, else the largest.
  QImage Picture(int side) const {
    if (sides_.isEmpty()) return {};
    const auto found = std::lower_bound(sides_.begin(), sides_.end(), side);
    const int rendered = found != sides_.end() ? *found : sides_.back();
    const QByteArray pixels =
        QResource(QStringLiteral(":/icons/%1-%2.rgba").arg(name_).arg(rendered)).uncompressedData();
    if (pixels.size() != qsizetype{rendered} * rendered * 4) return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), rendered, rendered,
                  rendered * 4, QImage::Format_RGBA8888_Premultiplied)
        .copy();
  }

  QString name_;
  QList<int> sides_;
  QHash<QString, QPixmap> cache_;
};

}  // namespace

QIcon RenderedIcon(const QString& name) { return QIcon(new RenderedIconEngine(name)); }

QIcon WindowIcon() { return RenderedIcon(QStringLiteral("tovikdfu")); }
QIcon UpgradeIdleIcon() { return RenderedIcon(QStringLiteral("upgrade-idle")); }
QIcon UpgradeRunningIcon() { return RenderedIcon(QStringLiteral("upgrade-running")); }

}  // namespace tovikdfu::app
