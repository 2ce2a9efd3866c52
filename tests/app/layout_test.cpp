// The display scale and the layout of the dialog, as figures.

#include <QTest>

#include "app/dialog_layout.h"
#include "app/display_scale.h"

// Checks the display scale and the dialog's geometry as plain figures, without opening a window.
// One table sends DPI values through DpiScale and its scales through ScaleFontCells; the other
// tests give ComputeLayout a window size and three caption sizes and compare rectangles. The
// declaration here lets Qt Test carry FontCells as a table column, and it must stand outside any
// namespace.
Q_DECLARE_METATYPE(tovikdfu::app::FontCells)

namespace tovikdfu::testing {

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  // Every 24 DPI adds 25 to the scale, and the cells are those of the 120 row times scale / 100,
  // rounded down: at 75 the medium height is 25 * 75 / 100 = 18.75, so 18.
  void theDisplayScaleComesFromTheLogicalDpi_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("dpiScale");
    QTest::addColumn<app::FontCells>("cells");
    QTest::newRow("96") << 96 << 75 << app::FontCells{{6, 15}, {7, 18}, {9, 22}};
    QTest::newRow("120") << 120 << 100 << app::FontCells{{8, 20}, {10, 25}, {12, 30}};
    QTest::newRow("144") << 144 << 125 << app::FontCells{{10, 25}, {12, 31}, {15, 37}};
    QTest::newRow("168") << 168 << 150 << app::FontCells{{12, 30}, {15, 37}, {18, 45}};
    QTest::newRow("192") << 192 << 175 << app::FontCells{{14, 35}, {17, 43}, {21, 52}};
    // 110 falls back to the 96 DPI scale, although 120 is nearer.
    QTest::newRow("110 is unknown") << 110 << 75 << app::FontCells{{6, 15}, {7, 18}, {9, 22}};
  }
  void theDisplayScaleComesFromTheLogicalDpi() {
    QFETCH(int, dpi);
    QFETCH(int, dpiScale);
    QFETCH(app::FontCells, cells);
    QCOMPARE(app::DpiScale(dpi), dpiScale);
    QVERIFY(app::ScaleFontCells(dpiScale) == cells);
  }

  void shortCaptionsGetTheMinimumWidths() {
    const app::DialogLayout layout =
        app::ComputeLayout({690, 262}, {{100, 16}, {60, 16}, {20, 16}});
    QCOMPARE(layout.versionButton, QRect(520, 43, 160, 26));
    QCOMPARE(layout.titleBandRect, QRect(520, 10, 160, 26));
    QCOMPARE(layout.firmwareInfoRect, QRect(10, 10, 510, 59));
    QCOMPARE(layout.deviceLabel, QRect(10, 79, 80, 25));
    QCOMPARE(layout.deviceList, QRect(90, 79, 590, 25));
    QCOMPARE(layout.upgradeButton, QRect(560, 114, 120, 40));
    QCOMPARE(layout.percentRect, QRect(440, 114, 120, 40));
    QCOMPARE(layout.progressBar, QRect(10, 114, 440, 40));
    // The log gets the height left above the settings line: 262 - 30 - 164 = 68.
    QCOMPARE(layout.log, QRect(10, 164, 670, 68));
    QCOMPARE(layout.settingsLineRect, QRect(0, 232, 690, 30));
  }

  // Past the minimum, the buttons add a fixed margin to their captions, 200 + 32 = 232 and 90 + 80
  // = 170, while the label is exactly its caption's 120.
  void wideCaptionsWidenTheirControls() {
    const app::DialogLayout layout =
        app::ComputeLayout({900, 400}, {{200, 20}, {120, 20}, {90, 20}});
    QCOMPARE(layout.versionButton, QRect(658, 47, 232, 30));
    QCOMPARE(layout.firmwareInfoRect, QRect(10, 10, 648, 67));
    QCOMPARE(layout.deviceLabel, QRect(10, 87, 120, 25));
    QCOMPARE(layout.deviceList, QRect(130, 87, 760, 25));
    QCOMPARE(layout.upgradeButton, QRect(720, 122, 170, 40));
    QCOMPARE(layout.percentRect, QRect(600, 122, 120, 40));
    QCOMPARE(layout.progressBar, QRect(10, 122, 600, 40));
    QCOMPARE(layout.log, QRect(10, 172, 880, 198));
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::LayoutTest)
#include "layout_test.moc"
