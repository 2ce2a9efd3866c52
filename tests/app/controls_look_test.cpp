// How the two buttons look, on the pixels the window shows.

#include <algorithm>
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
    const auto green = [&] { return GreenPixels(fixture.Shown().copy(button)); };
    QTRY_VERIFY(green() > 50);

    // The button is disabled at the click; its repaint is asked for then, ahead of everything
    // the query hands to the window, so it is shown while the query still runs.
    QTest::mouseClick(fixture.VersionButton(), Qt::LeftButton);
    QCOMPARE(fixture.dialog().state(), app::CCTovikDfuDlg::State::kQuerying);
    QVERIFY(!fixture.UpgradeButton()->isEnabled());
    QTRY_COMPARE(green(), 0);

    QVERIFY(fixture.WaitForWorker());
    QTRY_VERIFY(green() > 50);
  }

  void bothButtonsShowAFrame_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("version") << QStringLiteral("versionButton");
    QTest::newRow("upgrade") << QStringLiteral("upgradeButton");
  }
  void bothButtonsShowAFrame() {
    QFETCH(QString, button);
    DialogFixture fixture(DonglePackage(1));
    auto* shown = fixture.Find<QPushButton>(qPrintable(button));
    const QColor background = fixture.dialog().palette().color(QPalette::Window);
    const auto framed = [&] {
      return std::ranges::all_of(EdgeContrast(fixture.Shown(), shown->geometry(), background),
                                 [](double share) { return share > 0.9; });
    };
    QTRY_VERIFY(framed());  // once the window has been painted
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::ControlsLookTest)
#include "controls_look_test.moc"
