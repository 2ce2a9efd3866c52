// Random stops: upgrades through the window's own worker code, each stopped at a random
// instant — at a random log line of the procedure or after a random delay, so that every step,
// the download and the restart wait are hit. After every stop: no deadlock, no exchange and no
// line of the procedure after the stop line, the device closed, the controls idle, and a
// following upgrade succeeds. Short mode: 40 stops; TOVIKDFU_CAMPAIGN_LONG=1: 1000.

#include <QRandomGenerator>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/dialog_fixture.h"

namespace tovikdfu::testing {

bool LongMode() { return qEnvironmentVariableIntValue("TOVIKDFU_CAMPAIGN_LONG") == 1; }

namespace {

const QString kStopLine = QStringLiteral("Stop Upgrade");
const QString kCloseLine = QStringLiteral("Close USB Device");

// Whether the device took a restart request through `port`: it then leaves the bus and comes
// back with a new device end, whatever the tool did after the request.
bool TookRestart(const InProcessPort& port) {
  const std::vector<InProcessPort::Write> writes = port.Writes();
  return std::any_of(writes.begin(), writes.end(), [](const InProcessPort::Write& write) {
    return write.data[0] == FRAME_MARKER && write.data[1] == CMD_RESTART;
  });
}

int Stops() {
  return qEnvironmentVariableIntValue("TOVIKDFU_CAMPAIGN_LONG") == 1 ? 1000 : 40;
}

// What the test saw of one stopped upgrade.
struct StopRecord {
  bool stopClicked = false;
  // The device end as it was at the stop line (a restarting device gets a new one later), and
  // what it had received by then.
  std::shared_ptr<InProcessPort> portAtStopLine;
  std::size_t writesAtStopLine = 0;
  bool stopLineSeen = false;
};

}  // namespace

class RandomStopsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyStopEndsCleanly() {
    const quint32 seed = static_cast<quint32>(qEnvironmentVariableIntValue("TOVIKDFU_SEED"));
    QRandomGenerator random(seed != 0 ? seed : 20261216);
    DialogFixture fixture(DonglePackage(1, 20000));
    QTextDocument* log = fixture.Find<QTextEdit>("log")->document();
    int stoppedBeforeTheEnd = 0;

    for (int round = 0; round < Stops(); ++round) {
      StopRecord record;
      // The stop comes at a random line of the procedure or after a random delay.
      const bool atLine = random.bounded(2) == 0;
      const int stopAtLine = random.bounded(2, 26);
      const int stopAfterMs = random.bounded(0, 250);
      const auto stop = [&] {
        if (record.stopClicked ||
            fixture.dialog().state() != app::CCTovikDfuDlg::State::kUpgrading) {
          return;
        }
        record.stopClicked = true;
        QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
      };
      const std::shared_ptr<InProcessPort> portAtStart = fixture.device().port();
      const auto lines = QObject::connect(log, &QTextDocument::contentsChanged, [&] {
        const QStringList shown = fixture.LogLines();
        if (atLine && shown.size() >= stopAtLine) stop();
        if (!record.stopLineSeen && !shown.isEmpty() && shown.back().endsWith(kStopLine)) {
          record.stopLineSeen = true;
          record.portAtStopLine = fixture.device().port();
          record.writesAtStopLine = record.portAtStopLine->Writes().size();
        }
      });
      QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
      if (!atLine) QTimer::singleShot(stopAfterMs, stop);
      const bool ended = fixture.WaitForWorker(15000);
      QObject::disconnect(lines);
      QVERIFY2(ended, qPrintable(QStringLiteral("round %1 never ended").arg(round)));

      const QStringList shown = fixture.LogLines();
      const QString context =
          QStringLiteral("round %1 (seed %2):\n%3").arg(round).arg(seed).arg(shown.join('\n'));
      if (record.stopLineSeen) {
        ++stoppedBeforeTheEnd;
        // The stop line, then at most the close line: nothing of the procedure follows.
        const qsizetype stopAt =
            shown.lastIndexOf(QRegularExpression(QStringLiteral("^\\d+\\.") + kStopLine + "$"));
        QVERIFY2(stopAt >= 0, qPrintable(context));
        QVERIFY2(shown.size() - stopAt <= 2, qPrintable(context));
        if (shown.size() - stopAt == 2)
          QVERIFY2(shown.back().endsWith(kCloseLine), qPrintable(context));
        // A stop that comes after the final line (while the device is being closed) is still
        // logged, as the operator clicked; the final line then stands before it.
        QCOMPARE(record.portAtStopLine->Writes().size(), record.writesAtStopLine);
      } else {
        // The click came too late: the upgrade had ended by itself, successfully.
        QVERIFY2(shown[shown.size() - 2].endsWith(QStringLiteral("Upgrade Success")),
                 qPrintable(context));
      }
      QVERIFY2(!fixture.device().port()->connected(), qPrintable(context));
      QVERIFY(fixture.DeviceList()->isEnabled() && fixture.VersionButton()->isEnabled());
      QCOMPARE(fixture.UpgradeButton()->text(), QStringLiteral("Start Upgrade"));

      // The next upgrade runs to its end. A device that took its restart request before the stop
      // leaves the bus and comes back, as a real one reboots: the next upgrade waits until it is
      // back, which its new device end tells.
      if (TookRestart(*portAtStart)) {
        QTRY_VERIFY_WITH_TIMEOUT(fixture.device().port() != portAtStart, 5000);
      }
      QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
      QVERIFY2(fixture.LogLines()[fixture.LogLines().size() - 2].endsWith(
                   QStringLiteral("Upgrade Success")),
               qPrintable(context + QStringLiteral("\nthen:\n") + fixture.LogLines().join('\n')));
    }
    qInfo("%d of %d upgrades stopped before their end", stoppedBeforeTheEnd, Stops());
    QVERIFY(stoppedBeforeTheEnd > Stops() / 2);
  }
};

}  // namespace tovikdfu::testing

int main(int argc, char* argv[]) {
  // The long mode runs longer than Qt Test allows one test function by default (five minutes);
  // Qt Test reads the limit once, before the first function.
  if (tovikdfu::testing::LongMode()) qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
  QApplication application(argc, argv);
  tovikdfu::testing::RandomStopsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "random_stops_test.moc"
