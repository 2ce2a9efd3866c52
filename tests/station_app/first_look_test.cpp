// The station window as a person first sees it, before any run, at its default size: every
// column's header, a typical location and serial number, and each row's stop button read whole,
// in both languages.

#include <QHeaderView>
#include <QStyle>

#include "station_window_fixture.h"

namespace tovikdfu::testing {

using station_app::DeviceRows;

// Plugs in two devices, opens the window and waits until both are listed, then compares the width
// each text needs with the width the laid-out table gives it. The data slot runs the single test
// slot once per language index, which goes to the fixture and also picks the expected button text.
// Texts are measured with the font of the widget that draws them, plus the style's margins.
class FirstLookTest : public QObject {
  Q_OBJECT

 private slots:
  void everythingReadsWhole_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << 0;
    QTest::newRow("English") << 1;
  }
  void everythingReadsWhole() {
    QFETCH(int, language);
    StationWindowFixture fixture(language);
    fixture.Plug({"fl-short", "SN0000", "3-1.1"});
    fixture.Plug({"fl-long", "SN0123456789AB", "3-1.12.4"});
    fixture.Open();
    QTRY_COMPARE(fixture.Column(DeviceRows::kSerial), (QStringList{"SN0000", "SN0123456789AB"}));
    QTableView* table = fixture.Table();
    // Column widths are read only after the window is on screen, since layout may still change
    // them before that.
    QVERIFY(QTest::qWaitForWindowExposed(table));

    const QHeaderView* header = table->horizontalHeader();
    const QFontMetrics headerFont(header->font());
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int column = 0; column < DeviceRows::kColumnCount; ++column) {
      const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
      QVERIFY2(
          headerFont.horizontalAdvance(title) + 2 * headerMargin <= header->sectionSize(column),
          qPrintable(title));
    }

    const QFontMetrics cellFont(table->font());
    // Qt's common style pads item text by this focus frame margin plus one pixel on each side, so
    // the check has to count the same padding.
    const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    for (int row = 0; row < 2; ++row) {
      for (const int column : {DeviceRows::kLocation, DeviceRows::kSerial}) {
        const QModelIndex cell = table->model()->index(row, column);
        const QString text = cell.data().toString();
        QVERIFY2(
            cellFont.horizontalAdvance(text) + 2 * textMargin <= table->visualRect(cell).width(),
            qPrintable(text));
      }
      const QPushButton* stop = fixture.StopButtonOf(row);
      QCOMPARE(stop->text(),
               language == 0 ? QStringLiteral("停止升级") : QStringLiteral("Stop Upgrade"));
      // A button narrower than its size hint would cut its label even though text() still returns
      // it whole.
      QVERIFY(stop->width() >= stop->sizeHint().width());
    }
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::FirstLookTest)
#include "first_look_test.moc"
