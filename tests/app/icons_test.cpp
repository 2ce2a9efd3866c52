// The window's icons, rendered to PNG at build time: what they show must be the drawing in
// resources/icons at every size the window asks for.

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include "app/icons.h"

namespace tovikdfu::testing {
namespace {

// Draws the reference picture straight from the SVG file, past QIcon and the rendered PNGs, so
// that the two routes can be compared.
QImage FromSvg(const QString& name, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without this, the places the drawing leaves bare would
  // differ at random.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QSvgRenderer(QStringLiteral(TOVIKDFU_ICON_DIR "/%1.svg").arg(name)).render(&painter);
  painter.end();
  return image;
}

// The largest difference in any channel of any pixel; -1 when the sizes differ.
int LargestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  // Both pictures are brought to one format, so that the channels are compared like with like.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  int largest = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row);
      const QRgb q = y.pixel(column, row);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return largest;
}

// Counts the pixels that are more than about half opaque, so faint smoothed edges do not make an
// empty picture pass as drawn.
int OpaquePixels(const QImage& image) {
  int count = 0;
  for (int row = 0; row < image.height(); ++row) {
    for (int column = 0; column < image.width(); ++column) {
      if (qAlpha(image.pixel(column, row)) > 128) ++count;
    }
  }
  return count;
}

}  // namespace

class IconsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row's `drawing` is the base name of the SVG file that FromSvg loads, and the values must
  // follow the order of the columns.
  void eachIconShowsItsDrawingAtTheSizesUsed_data() {
    QTest::addColumn<QIcon>("icon");
    QTest::addColumn<QString>("drawing");
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 64, 128}) {
      QTest::addRow("window icon %d", size) << app::WindowIcon() << "tovikdfu" << size;
    }
    for (const int size : {24, 36, 48}) {
      QTest::addRow("idle %d", size) << app::UpgradeIdleIcon() << "upgrade-idle" << size;
      QTest::addRow("running %d", size) << app::UpgradeRunningIcon() << "upgrade-running" << size;
    }
  }
  void eachIconShowsItsDrawingAtTheSizesUsed() {
    QFETCH(QIcon, icon);
    QFETCH(QString, drawing);
    QFETCH(int, size);
    const QImage shown = icon.pixmap(QSize(size, size)).toImage();
    // Checked before the comparison, because two blank pictures would differ by 0 and pass. At
    // size 16 more than 256 / 8 = 32 opaque pixels are needed.
    QVERIFY2(OpaquePixels(shown) > size * size / 8, "the icon is (nearly) blank");
    const int difference = LargestDifference(shown, FromSvg(drawing, size));
    // A channel may be off by 2 of 255, which leaves room for rounding; the lower bound turns the
    // -1 for unequal sizes into a failure.
    QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString::number(difference)));
  }

  // Between the rendered sizes Qt scales a larger picture down; a disabled button greys it.
  void otherSizesAndTheDisabledLookAreDerived() {
    const QImage scaled = app::UpgradeIdleIcon().pixmap(QSize(30, 30)).toImage();
    QCOMPARE(scaled.size(), QSize(30, 30));
    QVERIFY(OpaquePixels(scaled) > 30 * 30 / 8);

    const QImage normal = app::UpgradeIdleIcon().pixmap(QSize(24, 24)).toImage();
    const QImage disabled =
        app::UpgradeIdleIcon().pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    // One pixel with one channel far enough off is sufficient here, since the largest difference
    // counts. Unequal sizes give -1 and fail as well.
    QVERIFY(LargestDifference(normal, disabled) > 16);
    QVERIFY(LargestDifference(normal, app::UpgradeRunningIcon().pixmap(QSize(24, 24)).toImage()) >
            64);
  }
};

}  // namespace tovikdfu::testing

// Creates the application object before the tests run, which QPixmap needs.
QTEST_MAIN(tovikdfu::testing::IconsTest)
#include "icons_test.moc"
