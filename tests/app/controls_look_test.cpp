// How the two buttons look, on the pixels the window shows.

#include <array>

#include "support/dialog_fixture.h"

namespace tovikdfu::testing {
namespace {

int GreenPixels(const QImage& image) {
  int green = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) green += IsGreen(image.pixelColor(x, y)) ? 1 : 0;
  }
  return green;
}

// The share of the pixels along each edge of `area` that stand out from `background`.
std::array<double, 4> EdgeContrast(const QImage& image, QRect area, QColor background) {
  const auto differs = [&](int x, int y) {
    return std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 40;
  };
  std::array<int, 4> counts{};
  for (int x = area.left(); x <= area.right(); ++x) {
    counts[0] += differs(x, area.top()) ? 1 : 0;
    counts[1] += differs(x, area.bottom()) ? 1 : 0;
  }
  for (int y = area.top(); y <= area.bottom(); ++y) {
    counts[2] += differs(area.left(), y) ? 1 : 0;
    counts[3] += differs(area.right(), y) ? 1 : 0;
  }
  return {1.0 * counts[0] / area.width(), 1.0 * counts[1] / area.width(),
          1.0 * counts[2] / area.height(), 1.0 * counts[3] / area.height()};
}

}  // namespace

class ControlsLookTest : public QObject {
  Q_OBJECT

 private slots:
  void aDisabledUpgradeButtonLosesItsGreen() {
    DialogFixture fixture(DonglePackage(1), SlowToAnswer());
    const QRect button = fixture.UpgradeButton()->geometry();
    QTest::qWait(20);
    QVERIFY(GreenPixels(fixture.Shown().copy(button)) > 50);

    QTest::mouseClick(fixture.VersionButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(fixture.dialog().state(), app::CCTovikDfuDlg::State::kQuerying);
    QVERIFY(!fixture.UpgradeButton()->isEnabled());
    QCOMPARE(GreenPixels(fixture.Shown().copy(button)), 0);

    QVERIFY(fixture.WaitForWorker());
    QTest::qWait(20);
    QVERIFY(GreenPixels(fixture.Shown().copy(button)) > 50);
  }

  void bothButtonsShowAFrame_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("version") << QStringLiteral("versionButton");
    QTest::newRow("upgrade") << QStringLiteral("upgradeButton");
  }
  void bothButtonsShowAFrame() {
    QFETCH(QString, button);
    DialogFixture fixture(DonglePackage(1));
    QTest::qWait(20);
    auto* shown = fixture.Find<QPushButton>(qPrintable(button));
    const QColor background = fixture.dialog().palette().color(QPalette::Window);
    for (double share : EdgeContrast(fixture.Shown(), shown->geometry(), background)) {
      QVERIFY2(share > 0.9, qPrintable(QString::number(share)));
    }
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::ControlsLookTest)
#include "controls_look_test.moc"
