// The two buttons, the workers behind them, the stop and the close, on the real dialog.

#include <QElapsedTimer>

#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "support/dialog_fixture.h"

namespace tovikdfu::testing {
namespace {

using State = app::CCTovikDfuDlg::State;

const QString kStopLine = QStringLiteral("Stop Upgrade");
const QString kCloseLine = QStringLiteral("Close USB Device");

bool EndsWithStep(const QString& line, const QString& text) {
  return line.endsWith(QLatin1Char('.') + text);
}

bool AnyLineContains(const QStringList& lines, const QString& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&text](const QString& line) { return line.contains(text); });
}

// A clock that starts when the log first shows a line containing `text`. The worker hands each
// line over and waits until it is shown, so whatever it does after that line begins once the
// clock runs: a wait it then makes for a time-out lasts that time-out on this clock.
class ClockFromLine {
 public:
  ClockFromLine(DialogFixture& fixture, QString text)
      : log_(fixture.Find<QTextEdit>("log")), text_(std::move(text)) {
    connection_ = QObject::connect(log_, &QTextEdit::textChanged, [this] {
      if (!clock_.isValid() && log_->toPlainText().contains(text_)) clock_.start();
    });
  }
  ~ClockFromLine() { QObject::disconnect(connection_); }
  ClockFromLine(const ClockFromLine&) = delete;
  ClockFromLine& operator=(const ClockFromLine&) = delete;

  // Milliseconds since the line was shown; -1 while it has not been.
  qint64 elapsed() const { return clock_.isValid() ? clock_.elapsed() : -1; }

 private:
  QTextEdit* log_;
  QString text_;
  QElapsedTimer clock_;
  QMetaObject::Connection connection_;
};

// Clicks the upgrade button once the log's last line contains `text`, and returns when the
// worker has ended.
void StopWhenLogShows(DialogFixture& fixture, const QString& text) {
  QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(
      !fixture.LogLines().isEmpty() && fixture.LogLines().back().contains(text), 5000);
  QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
  QVERIFY(fixture.WaitForWorker());
}

}  // namespace

class DialogWorkersTest : public QObject {
  Q_OBJECT

 private slots:
  void upgradeRunsToItsEndAndRestoresTheControls() {
    DialogFixture fixture(DonglePackage(1));
    QCOMPARE(fixture.dialog().state(), State::kIdle);

    // What the controls look like while the upgrade runs, seen from inside it.
    bool checked = false;
    QObject::connect(fixture.Progress(), &QProgressBar::valueChanged, [&](int value) {
      if (checked || value < 20) return;
      checked = true;
      QCOMPARE(fixture.dialog().state(), State::kUpgrading);
      QVERIFY(!fixture.DeviceList()->isEnabled());
      QVERIFY(!fixture.VersionButton()->isEnabled());
      QVERIFY(fixture.UpgradeButton()->isEnabled());
      QCOMPARE(fixture.UpgradeButton()->text(), kStopLine);
    });
    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    QVERIFY(checked);

    const QStringList lines = fixture.LogLines();
    QVERIFY2(EndsWithStep(lines.back(), kCloseLine), qPrintable(lines.join('\n')));
    QVERIFY(lines[lines.size() - 2].endsWith(QStringLiteral("Upgrade Success")));
    QVERIFY(!AnyLineContains(lines, kStopLine));
    QCOMPARE(fixture.dialog().progressPercent(), 100);
    QCOMPARE(fixture.Progress()->value(), 100);
    QCOMPARE(fixture.dialog().state(), State::kIdle);
    QVERIFY(fixture.DeviceList()->isEnabled());
    QVERIFY(fixture.VersionButton()->isEnabled());
    QCOMPARE(fixture.UpgradeButton()->text(), QStringLiteral("Start Upgrade"));
    QCOMPARE(fixture.device().ReceivedImage().size(), std::size_t{4000});
  }

  void failedUpgradeRestoresTheControlsWithoutAStopLine() {
    devsim::DeviceConfig config;
    config.faults = {{CMD_VERIFY, 0, devsim::Fault::kWrongCrc}};
    DialogFixture fixture(DonglePackage(1), config);
    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    const QStringList lines = fixture.LogLines();
    QVERIFY(AnyLineContains(lines, QStringLiteral("Upgrade Fail")));
    QVERIFY(!AnyLineContains(lines, kStopLine));
    QVERIFY(fixture.DeviceList()->isEnabled() && fixture.VersionButton()->isEnabled());
    QCOMPARE(fixture.UpgradeButton()->text(), QStringLiteral("Start Upgrade"));
  }

  void versionQueryDisablesTheOtherControlsAndIgnoresASecondClick() {
    DialogFixture fixture(DonglePackage(1));
    QSignalSpy finished(&fixture.dialog(), &app::CCTovikDfuDlg::workerFinished);
    QTest::mouseClick(fixture.VersionButton(), Qt::LeftButton);
    QTest::mouseClick(fixture.VersionButton(), Qt::LeftButton);
    QCOMPARE(fixture.dialog().state(), State::kQuerying);
    QVERIFY(!fixture.DeviceList()->isEnabled());
    QVERIFY(!fixture.UpgradeButton()->isEnabled());
    QVERIFY(fixture.VersionButton()->isEnabled());
    QVERIFY(finished.wait(5000));
    QTest::qWait(300);  // a second worker, had one started, would have logged by now
    QCOMPARE(finished.count(), 1);

    const QStringList lines = fixture.LogLines();
    QCOMPARE(lines.filter(QStringLiteral("Checking Device Connections")).size(), 1);
    QVERIFY2(AnyLineContains(lines, QStringLiteral("App")), qPrintable(lines.join('\n')));
    QVERIFY(fixture.DeviceList()->isEnabled() && fixture.UpgradeButton()->isEnabled());
  }

  void stopDuringTheDownloadSendsNoFurtherBlock() {
    DialogFixture fixture(DonglePackage(1, 200000));
    std::size_t bytesAtStop = 0;
    QObject::connect(fixture.Progress(), &QProgressBar::valueChanged, [&](int value) {
      // The worker waits in its progress hand-over while this runs.
      if (value >= 30 && bytesAtStop == 0) {
        bytesAtStop = fixture.device().ReceivedImage().size();
        QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
      }
    });
    QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
    QVERIFY(fixture.WaitForWorker());

    QVERIFY(bytesAtStop > 0);
    QCOMPARE(fixture.device().ReceivedImage().size(), bytesAtStop);
    const QStringList lines = fixture.LogLines();
    QVERIFY2(EndsWithStep(lines.back(), kCloseLine), qPrintable(lines.join('\n')));
    QVERIFY(EndsWithStep(lines[lines.size() - 2], kStopLine));
    QVERIFY(!AnyLineContains(lines, QStringLiteral("Upgrade Fail")));
    QCOMPARE(fixture.UpgradeButton()->text(), QStringLiteral("Start Upgrade"));
    QVERIFY(fixture.DeviceList()->isEnabled() && fixture.VersionButton()->isEnabled());
    QVERIFY(!fixture.device().port()->connected());

    // The next click starts a new upgrade, which runs to its end.
    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    QVERIFY(fixture.LogLines()[fixture.LogLines().size() - 2].endsWith(
        QStringLiteral("Upgrade Success")));
  }

  void stopDuringAReplyWaitEndsTheWait() {
    devsim::DeviceConfig config;
    config.faults = {{CMD_START_UPGRADE, 0, devsim::Fault::kSecondReplyMissing}};
    DialogFixture fixture(DonglePackage(1), config);
    // The start's second reply is waited for from its acceptance line on: a wait the stop did
    // not end would have lasted the whole execution time-out, however fast the machine.
    const ClockFromLine accepted(fixture, QStringLiteral("Send successfully"));
    StopWhenLogShows(fixture, QStringLiteral("Send successfully"));
    const qint64 waited = accepted.elapsed();
    QVERIFY2(waited >= 0 && waited < kStartExecutionTimeoutMs, qPrintable(QString::number(waited)));
    const QStringList lines = fixture.LogLines();
    QVERIFY2(EndsWithStep(lines.back(), kCloseLine), qPrintable(lines.join('\n')));
    QVERIFY(EndsWithStep(lines[lines.size() - 2], kStopLine));
    QVERIFY(!AnyLineContains(lines, QStringLiteral("Executed failure")));
  }

  void stopDuringTheRestartWaitEndsItWithoutATimeout() {
    devsim::RestartPlan never;
    never.never = true;
    DialogFixture fixture(DonglePackage(1), {}, never);
    // A wait the stop did not end would have lasted RESTART_WAIT_MS from its heading on; its
    // time-out line alone would not tell, since the stop keeps any line after it from the log.
    const ClockFromLine waiting(fixture, QStringLiteral("Wait for device initialization"));
    StopWhenLogShows(fixture, QStringLiteral("Wait for device initialization"));
    const qint64 waited = waiting.elapsed();
    QVERIFY2(waited >= 0 && waited < RESTART_WAIT_MS, qPrintable(QString::number(waited)));
    const QStringList lines = fixture.LogLines();
    QVERIFY2(EndsWithStep(lines.back(), kCloseLine), qPrintable(lines.join('\n')));
    QVERIFY(EndsWithStep(lines[lines.size() - 2], kStopLine));
    QVERIFY(!AnyLineContains(lines, QStringLiteral("Timeout failure!")));
    QCOMPARE(fixture.dialog().state(), State::kIdle);
  }

  void closingMidUpgradeStopsTheWorkerAndClosesTheDevice() {
    DialogFixture fixture(DonglePackage(1, 200000));
    QSignalSpy finished(&fixture.dialog(), &QDialog::finished);
    int linesAtClose = -1;
    QObject::connect(fixture.Progress(), &QProgressBar::valueChanged, [&](int value) {
      if (value >= 30 && linesAtClose < 0) {
        linesAtClose = static_cast<int>(fixture.LogLines().size());
        fixture.dialog().close();
        // Still there: it waits for the worker to return.
        QVERIFY(fixture.dialog().isVisible());
      }
    });
    QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
    QVERIFY(finished.wait(5000));
    QVERIFY(!fixture.dialog().isVisible());
    QCOMPARE(fixture.dialog().state(), State::kIdle);
    QCOMPARE(static_cast<int>(fixture.LogLines().size()), linesAtClose);
    QVERIFY(!fixture.device().port()->connected());
  }

  void escapeClosesAnIdleDialog() {
    DialogFixture fixture(DonglePackage(1));
    QSignalSpy finished(&fixture.dialog(), &QDialog::finished);
    QTest::keyClick(&fixture.dialog(), Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!fixture.dialog().isVisible());
  }

  void enterAndEscapeDoNotEndAnOperation_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("result");
    QTest::newRow("upgrade") << QStringLiteral("upgradeButton")
                             << QStringLiteral("Upgrade Success");
    QTest::newRow("version query") << QStringLiteral("versionButton") << QStringLiteral("App");
  }
  void enterAndEscapeDoNotEndAnOperation() {
    QFETCH(QString, button);
    QFETCH(QString, result);
    DialogFixture fixture(DonglePackage(1), SlowToAnswer());
    QSignalSpy closed(&fixture.dialog(), &QDialog::finished);
    QSignalSpy operationEnded(&fixture.dialog(), &app::CCTovikDfuDlg::workerFinished);
    auto* clicked = fixture.Find<QPushButton>(qPrintable(button));
    QTextEdit* log = fixture.Find<QTextEdit>("log");
    QTest::mouseClick(clicked, Qt::LeftButton);
    QVERIFY(fixture.dialog().state() != State::kIdle);
    // A barcode scanner ends each scan with Enter, and Escape is pressed by mistake: with the
    // focus still on the button just clicked, and after a click into the log.
    for (QWidget* focus : {static_cast<QWidget*>(clicked), static_cast<QWidget*>(log)}) {
      focus->setFocus();
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(focus, key);
      }
    }
    QVERIFY(operationEnded.wait(5000));

    QCOMPARE(closed.count(), 0);
    QVERIFY(fixture.dialog().isVisible());
    const QStringList lines = fixture.LogLines();
    QVERIFY2(AnyLineContains(lines, result), qPrintable(lines.join('\n')));
    QVERIFY(EndsWithStep(lines.back(), kCloseLine));
    QVERIFY(!AnyLineContains(lines, kStopLine));

    // Idle again, Enter outside the buttons closes the window as it always did.
    QTest::keyClick(log, Qt::Key_Return);
    QCOMPARE(closed.count(), 1);
  }

  void theChosenDeviceIsTheOneUsed() {
    DialogFixture fixture(DonglePackage(1));
    devsim::InProcessDevice second(fixture.backend(),
                                   DongleInterface("&mi_02", "sim1", "Sim", "Second"), {});
    fixture.DeviceList()->showPopup();
    fixture.DeviceList()->hidePopup();
    QCOMPARE(fixture.DeviceList()->count(), 2);
    fixture.DeviceList()->setFocus();
    QTest::keyClick(fixture.DeviceList(), Qt::Key_Down);
    QCOMPARE(fixture.DeviceList()->currentIndex(), 1);
    QVERIFY(fixture.ClickAndWait(fixture.VersionButton()));
    QVERIFY(second.port()->Writes().size() > 0);
    QCOMPARE(fixture.device().port()->Writes().size(), std::size_t{0});
  }

  void everyOperationStartsTheFigureAtZero_data() {
    QTest::addColumn<bool>("removeDevice");
    QTest::addColumn<bool>("upgradeAgain");
    QTest::addColumn<QString>("lastResult");
    QTest::newRow("version query after an upgrade") << false << false << QStringLiteral("App");
    QTest::newRow("upgrade after the device was removed")
        << true << true << QStringLiteral("Upgrade Fail");
  }
  void everyOperationStartsTheFigureAtZero() {
    QFETCH(bool, removeDevice);
    QFETCH(bool, upgradeAgain);
    QFETCH(QString, lastResult);
    DialogFixture fixture(DonglePackage(1));
    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    QCOMPARE(fixture.PanelPercentage(), QStringLiteral("100%"));
    QTRY_VERIFY(fixture.ShownBarFill() > fixture.Progress()->width() * 9 / 10);

    if (removeDevice) fixture.backend().RemoveInterface(fixture.DevicePath());
    QVERIFY(fixture.ClickAndWait(upgradeAgain ? fixture.UpgradeButton() : fixture.VersionButton()));
    QVERIFY2(AnyLineContains(fixture.LogLines(), lastResult),
             qPrintable(fixture.LogLines().join('\n')));
    QCOMPARE(fixture.Progress()->value(), 0);
    QCOMPARE(fixture.PanelPercentage(), QStringLiteral("0%"));
    QTRY_COMPARE(fixture.ShownBarFill(), 0);  // once the repaints it asked for are made
  }

  void theDeviceListRefillsWhenItDropsDown() {
    DialogFixture fixture(DonglePackage(1));
    QCOMPARE(fixture.DeviceList()->count(), 1);
    fixture.backend().AddInterface(DongleInterface("&mi_02", "sim1", "Sim", "Second"));
    fixture.DeviceList()->showPopup();
    QCOMPARE(fixture.DeviceList()->count(), 2);
    fixture.DeviceList()->hidePopup();
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::DialogWorkersTest)
#include "dialog_workers_test.moc"
