// A device's row as a person sees it in the states the session puts it in beyond running and its
// plain results: waiting behind a run that may be its twin's, and unconfirmed. The rows are told
// what the session's calls tell them, in the table, stop buttons and header the window builds.

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "station/device_run_host.h"
#include "station_app/device_rows.h"
#include "station_app/device_table.h"
#include "station_app/row_stop_buttons.h"
#include "station_app/station_header.h"
#include "station_app/station_texts.h"
#include "support/dialog_fixture.h"

namespace tovikdfu::testing {

using station_app::DeviceRows;

DeviceEntry Twin(const std::string& node) {
  DeviceEntry entry;
  entry.path = "/dev/" + node;
  entry.identity.serialNumber = "TWIN";
  entry.displayText = "Acme Dongle";
  return entry;
}

bool IsRed(QColor pixel) {
  return pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60;
}

// The window's table and header over rows of their own; the stops asked for are kept.
class ShownRows {
 public:
  explicit ShownRows(int language)
      : package_(DonglePackage(language, 4096)),
        texts_{language},
        rows_(package_.image, StepName(texts_.GetUiText(kTextDownloadFirmware)), texts_),
        table_(&rows_, station_app::ToolText(texts_, kTextStopUpgrade)),
        header_(package_, texts_, 96) {
    new station_app::RowStopButtons(table_, rows_, station_app::ToolText(texts_, kTextStopUpgrade),
                                    [this](int device) { stopped.append(device); });
    QObject::connect(&rows_, &DeviceRows::countsChanged, &header_,
                     [this] { header_.ShowCounts(rows_.Tally(), rows_.RunningCount(), 0); });
    table_.resize(1400, 200);
    table_.show();
    header_.show();
  }

  DeviceRows& rows() { return rows_; }
  void Finish(int device, DeviceResult result) {
    DeviceRunReport report;
    report.result = result;
    rows_.Finished(device, report, RecordWrite::kWritten, 0);
  }

  QString Result(int row) { return rows_.index(row, DeviceRows::kResult).data().toString(); }
  // Whether the cell's text fits its column, as the table draws it.
  bool ReadsWhole(int row, int column) {
    const QModelIndex cell = rows_.index(row, column);
    const int margin = table_.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    return QFontMetrics(table_.font()).horizontalAdvance(cell.data().toString()) + 2 * margin <=
           table_.visualRect(cell).width();
  }
  QPushButton* Stop(int row) {
    return qobject_cast<QPushButton*>(table_.indexWidget(rows_.index(row, DeviceRows::kStop)));
  }
  // The colour at the left end of the result cell, where a badge is drawn.
  QColor BadgePixel(int row) {
    const QRect cell = table_.visualRect(rows_.index(row, DeviceRows::kResult));
    return table_.viewport()->grab().toImage().pixelColor(cell.left() + 6, cell.center().y());
  }
  QString Counter(const char* name) {
    return header_.findChild<QLabel*>(QString::fromLatin1(name))->text();
  }

  QList<int> stopped;

 private:
  Package package_;
  UiTexts texts_;
  DeviceRows rows_;
  station_app::DeviceTable table_;
  station_app::StationHeader header_;
};

// Each test in both languages, with the texts a person reads.
void AddLanguages() {
  QTest::addColumn<int>("language");
  QTest::addColumn<QString>("waiting");
  QTest::addColumn<QString>("unconfirmed");
  QTest::newRow("Chinese") << 0 << QStringLiteral("等待中") << QStringLiteral("未确认");
  QTest::newRow("English") << 1 << QStringLiteral("Waiting") << QStringLiteral("Unconfirmed");
}

class RowStatesTest : public QObject {
  Q_OBJECT

 private slots:
  // A device that waits behind its twin's run says so instead of its last result, and its stop
  // is there to take it out of the queue.
  void aQueuedRowWaitsWithItsStopAtHand_data() { AddLanguages(); }
  void aQueuedRowWaitsWithItsStopAtHand() {
    QFETCH(int, language);
    QFETCH(QString, waiting);
    ShownRows shown(language);
    shown.rows().Plugged(4, Twin("hidraw4"));
    shown.rows().RunBegun(4, Twin("hidraw4"), true);
    shown.Finish(4, DeviceResult::kFailed);
    QVERIFY(IsRed(shown.BadgePixel(0)));
    QVERIFY(!shown.Stop(0)->isEnabled());

    shown.rows().Queued(4, true);
    QCOMPARE(shown.Result(0), waiting);
    QVERIFY(!IsRed(shown.BadgePixel(0)));
    QVERIFY(shown.Stop(0)->isEnabled());
    QTest::mouseClick(shown.Stop(0), Qt::LeftButton);
    QCOMPARE(shown.stopped, QList<int>{4});

    // Out of the queue, it shows its last result again, with nothing left to stop.
    shown.rows().Queued(4, false);
    QVERIFY(shown.Result(0) != waiting);
    QVERIFY(IsRed(shown.BadgePixel(0)));
    QVERIFY(!shown.Stop(0)->isEnabled());
  }

  // An unconfirmed return is no pass: a badge of its own colour, and a counter of its own.
  void anUnconfirmedReturnHasItsOwnBadgeAndCounter_data() { AddLanguages(); }
  void anUnconfirmedReturnHasItsOwnBadgeAndCounter() {
    QFETCH(int, language);
    QFETCH(QString, unconfirmed);
    ShownRows shown(language);
    for (int device : {0, 1}) {
      const DeviceEntry twin = Twin("hidraw" + std::to_string(device));
      shown.rows().Plugged(device, twin);
      shown.rows().RunBegun(device, twin, true);
    }
    shown.Finish(0, DeviceResult::kSuccess);
    shown.Finish(1, DeviceResult::kUnconfirmed);

    const int row = shown.rows().RowOf(1);
    QCOMPARE(shown.Result(row), unconfirmed);
    const QColor badge = shown.BadgePixel(row);
    QVERIFY(!IsGreen(badge));
    QVERIFY2(badge.red() > badge.green() + 60 && badge.blue() > badge.green() + 60,
             qPrintable(badge.name()));
    QVERIFY(IsGreen(shown.BadgePixel(shown.rows().RowOf(0))));
    QCOMPARE(shown.Counter("unconfirmedCount"), QStringLiteral("1"));
    QCOMPARE(shown.Counter("passedCount"), QStringLiteral("1"));
    QCOMPARE(shown.Counter("failedCount"), QStringLiteral("0"));
  }

  // A running device's step grows longer than its column: the column follows it, though not at
  // every change of a cell.
  void aColumnFollowsATextThatGrows() {
    ShownRows shown(1);
    shown.rows().Plugged(2, Twin("hidraw2"));
    shown.rows().RunBegun(2, Twin("hidraw2"), false);
    shown.rows().Step(2, "Wait", 0);
    QTRY_VERIFY(shown.ReadsWhole(0, DeviceRows::kStep));
    shown.rows().Step(2, "Wait for device initialization, a step with a long name", 0);
    QTRY_VERIFY(shown.ReadsWhole(0, DeviceRows::kStep));
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::RowStatesTest)
#include "row_states_test.moc"
