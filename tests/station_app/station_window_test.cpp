// The station window over in-process devices: rows as devices come and go, upgrading all or on
// plug-in, stops, the selected device's log, the record and closing during runs.

#include <QCheckBox>
#include <QDesktopServices>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "oplog/terminal_log.h"
#include "protocol/frames.h"
#include "station_app/device_log_pane.h"
#include "station_app/station_automation.h"
#include "station_app/record_location.h"
#include "station_window_fixture.h"

namespace tovikdfu::testing {
namespace {

using station_app::DeviceRows;

bool IsRed(QColor pixel) {
  return pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60;
}

QStringList Serials(StationWindowFixture& fixture) {
  return fixture.Column(DeviceRows::kSerial);
}

// Answers the next modal box with `button` as soon as it shows, and keeps its text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text) {
  QTimer::singleShot(0, [button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    *text = box->text();
    box->button(button)->click();
  });
}

// Takes the URLs the window asks the desktop to open, instead of the desktop.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

}  // namespace

class StationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The automated run ("Upgrade all" by itself, for the demo and the pictures) starts every
  // device of the first look, also when the interface thread is held up while that look's rows
  // arrive one call after another, as on a busy machine.
  void theAutomatedRunUpgradesEveryDeviceOfTheLook() {
    StationWindowFixture fixture;
    constexpr int kDevices = 6;
    for (int n = 0; n < kDevices; ++n) {
      const std::string number = std::to_string(n);
      fixture.Plug({"auto-" + number, "SNA0" + number, "5-1." + std::to_string(n + 1)});
    }
    station_app::StationWindow& window = fixture.Open();
    bool heldUp = false;
    QObject::connect(&window.rows(), &QAbstractItemModel::rowsInserted, &window, [&heldUp] {
      if (!heldUp) QThread::msleep(300);
      heldUp = true;
    });
    const QString picture = QDir(fixture.RecordFolder()).filePath(QStringLiteral("automated.png"));
    station_app::UpgradeAllThenSnapshot(window, picture, station_app::SnapshotMoment::kAllEnded);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picture) && !window.isVisible(), 30000);

    QCOMPARE(window.rows().Tally()[DeviceResult::kSuccess], kDevices);
  }

  // The record folder button opens the folder the record goes to, made when missing.
  void theRecordFolderButtonOpensTheRecordsFolder() {
    StationWindowFixture fixture;
    fixture.Open();
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    fixture.Click("recordFolderButton");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(fixture.RecordFolder())});
    QVERIFY(QDir(fixture.RecordFolder()).exists());
  }

  void rowsFollowTheHubAndGreyOutWhenUnplugged() {
    StationWindowFixture fixture;
    fixture.Plug({"sw-r3", "SWR3", "3-1.3"});
    fixture.Plug({"sw-r1", "SWR1", "3-1.1"});
    fixture.Open();
    QTRY_COMPARE(Serials(fixture), (QStringList{"SWR1", "SWR3"}));
    // A device plugged in later takes its place by location, not at the end; port 10 after
    // port 3, as the hub numbers them.
    fixture.Plug({"sw-r10", "SWR10", "3-1.10"});
    fixture.Plug({"sw-r2", "SWR2", "3-1.2"});
    QTRY_COMPARE(Serials(fixture), (QStringList{"SWR1", "SWR2", "SWR3", "SWR10"}));
    QCOMPARE(fixture.Column(DeviceRows::kLocation),
             (QStringList{"3-1.1", "3-1.2", "3-1.3", "3-1.10"}));

    auto greyed = [&](int row) {
      return fixture.Table()
          ->model()
          ->index(row, DeviceRows::kSerial)
          .data(Qt::ForegroundRole)
          .isValid();
    };
    QVERIFY(!greyed(0));
    fixture.Unplug(1);  // SWR1
    QTRY_VERIFY(greyed(0));
    QCOMPARE(Serials(fixture), (QStringList{"SWR1", "SWR2", "SWR3", "SWR10"}));
    QVERIFY(!greyed(1) && !greyed(2) && !greyed(3));
    fixture.Plug({"sw-r1", "SWR1", "3-1.1"});
    QTRY_VERIFY(!greyed(0));
    QCOMPARE(Serials(fixture).size(), 4);
  }

  // Six devices upgraded at once: four pass, one fails in its download, one is current already.
  void upgradeAllShowsEachResultAndTheCounters() {
    StationWindowFixture fixture;
    devsim::DeviceConfig failing;
    failing.faults = {{CMD_DATA, 3, devsim::Fault::kWrongStatus}};
    devsim::DeviceConfig current;
    const ImageHeader& header = fixture.package().image.header;
    current.appVersion = {header.versionMajor, header.versionMinor, header.versionRevision,
                          header.versionBuild};
    fixture.Plug({"sw-u1", "SWU1", "4-1.1"});
    fixture.Plug({"sw-u2", "SWU2", "4-1.2", failing});
    fixture.Plug({"sw-u3", "SWU3", "4-1.3"});
    fixture.Plug({"sw-u4", "SWU4", "4-1.4", current});
    fixture.Plug({"sw-u5", "SWU5", "4-1.5"});
    fixture.Plug({"sw-u6", "SWU6", "4-1.6"});
    fixture.Open();
    QTRY_COMPARE(Serials(fixture).size(), 6);

    fixture.Click("upgradeAllButton");
    QVERIFY(fixture.WaitForAttempts(6));
    QCOMPARE(fixture.Counter("passedCount"), QStringLiteral("4"));
    QCOMPARE(fixture.Counter("failedCount"), QStringLiteral("1"));
    QCOMPARE(fixture.Counter("currentCount"), QStringLiteral("1"));
    QCOMPARE(fixture.Counter("runningCount"), QStringLiteral("0"));

    const QStringList results = fixture.Column(DeviceRows::kResult);
    const QString image = QString::fromStdString(FormatImageVersion(header));
    const QStringList versions = fixture.Column(DeviceRows::kAppVersion);
    for (int row = 0; row < 6; ++row) {
      const QString serial = Serials(fixture)[row];
      if (serial == "SWU2") {
        QCOMPARE(results[row], QStringLiteral("Failed: Download Firmware program"));
        QVERIFY(IsRed(fixture.BadgePixel(row)));
      } else if (serial == "SWU4") {
        QCOMPARE(results[row], QStringLiteral("Already current"));
        QCOMPARE(versions[row], image);
        const QColor badge = fixture.BadgePixel(row);
        QVERIFY(badge.blue() > badge.red() + 60);
      } else {
        QCOMPARE(results[row], QStringLiteral("Passed"));
        QCOMPARE(versions[row], QStringLiteral("0x0100000000000001 → ") + image);
        QVERIFY(IsGreen(fixture.BadgePixel(row)));
        QCOMPARE(fixture.Table()
                     ->model()
                     ->index(row, DeviceRows::kProgress)
                     .data(DeviceRows::kPercentRole)
                     .toInt(),
                 100);
      }
      QVERIFY(!fixture.StopButtonOf(row)->isEnabled());
    }

    // One record line per attempt, each under its device's serial number.
    const std::vector<nlohmann::json> record = fixture.RecordObjects();
    QCOMPARE(record.size(), std::size_t{6});
    QStringList recorded;
    for (const nlohmann::json& object : record) {
      recorded.append(QString::fromStdString(object.dump()));
    }
    for (const char* serial : {"SWU1", "SWU2", "SWU3", "SWU4", "SWU5", "SWU6"}) {
      QCOMPARE(recorded.filter(QLatin1String(serial)).size(), 1);
    }
    QCOMPARE(QDir(fixture.RecordFolder()).entryList({"station-*.jsonl"}, QDir::Files),
             QStringList{station_app::RecordFileName(QDate::currentDate())});

    // Upgrade all again takes only the device that is not current: the one that failed.
    fixture.Click("upgradeAllButton");
    QVERIFY(fixture.WaitForAttempts(7));
    QVERIFY(fixture.LetItLook(1));  // nothing else starts
    QCOMPARE(fixture.window().rows().Tally().total(), 7);
    QCOMPARE(fixture.Counter("currentCount"), QStringLiteral("1"));
    QCOMPARE(fixture.RecordObjects().size(), std::size_t{7});
  }

  // Upgrade on plug-in takes each device as it arrives, once: not again when it comes back from
  // its own restart under another path, nor while it stays plugged in.
  void upgradeOnPlugInTakesEachArrivalOnce() {
    StationWindowFixture fixture;
    fixture.Open();
    fixture.Find<QCheckBox>("upgradeOnPlugIn")->setChecked(true);
    devsim::RestartPlan newPath;
    newPath.newPath = DongleInterface("&mi_02", "sw-p1-back", "", "").path;
    fixture.Plug({"sw-p1", "SWP1", "6-1.1", {}, newPath});
    QVERIFY(fixture.WaitForAttempts(1));
    fixture.Plug({"sw-p2", "SWP2", "6-1.2"});
    QVERIFY(fixture.WaitForAttempts(2));
    QVERIFY(fixture.LetItLook(2));  // with both devices back from their restarts
    QCOMPARE(fixture.Counter("passedCount"), QStringLiteral("2"));
    QCOMPARE(fixture.window().rows().Tally().total(), 2);
    QCOMPARE(Serials(fixture), (QStringList{"SWP1", "SWP2"}));
    QCOMPARE(fixture.RecordObjects().size(), std::size_t{2});
  }

  // Dongles sharing a serial number without a location cannot be told apart after a restart:
  // their rows say so and their returns stay unconfirmed; one in a known port is not named and
  // passes.
  void sharedSerialsWithoutLocationAreMarkedAmbiguous() {
    StationWindowFixture fixture;
    fixture.Plug({"sw-t1", "TWIN", ""});
    fixture.Plug({"sw-t2", "TWIN", ""});
    fixture.Plug({"sw-t3", "TWIN", "7-1.3"});
    fixture.Open();
    QTRY_COMPARE(Serials(fixture).size(), 3);
    fixture.Click("upgradeAllButton");
    QVERIFY(fixture.WaitForAttempts(3));
    QStringList serials = Serials(fixture);
    serials.sort();
    QCOMPARE(serials, (QStringList{"TWIN", "TWIN (identity ambiguous)", "TWIN (identity ambiguous)"}));
    const QString unconfirmed = QStringLiteral("Unconfirmed: Wait for device initialization ...");
    QCOMPARE(fixture.Column(DeviceRows::kResult),
             (QStringList{"Passed", unconfirmed, unconfirmed}));
  }

  // A row's stop ends that device's run alone; Stop all ends the rest.
  void stopOneAndStopAll() {
    StationWindowFixture fixture;
    fixture.Plug({"sw-s1", "SWS1", "7-1.1", SlowDownload()});
    fixture.Plug({"sw-s2", "SWS2", "7-1.2", SlowDownload()});
    fixture.Plug({"sw-s3", "SWS3", "7-1.3", SlowDownload()});
    fixture.Open();
    QTRY_COMPARE(Serials(fixture).size(), 3);
    fixture.Click("upgradeAllButton");
    QTRY_COMPARE(fixture.Counter("runningCount"), QStringLiteral("3"));

    QPushButton* stop = fixture.StopButtonOf(1);
    QTRY_VERIFY(stop->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY(fixture.Column(DeviceRows::kResult)[1].startsWith(QStringLiteral("Stopped")));
    QCOMPARE(fixture.Counter("runningCount"), QStringLiteral("2"));
    QCOMPARE(fixture.Column(DeviceRows::kResult)[0], QStringLiteral("Running"));

    fixture.Click("stopAllButton");
    QVERIFY(fixture.WaitForAttempts(3));
    QCOMPARE(fixture.Column(DeviceRows::kResult).filter(QRegularExpression("^Stopped")).size(), 3);
    QCOMPARE(fixture.Counter("passedCount"), QStringLiteral("0"));
    QCOMPARE(fixture.RecordObjects().size(), std::size_t{3});
  }

  // The log pane shows the selected device's lines as the dialog's log shows them: the same
  // text, the step numbers in their colour, the log's face and sizes; it follows the selection
  // and a new run of the device starts it afresh.
  void theSelectedDevicesLogIsTheDialogs() {
    StationWindowFixture fixture;
    fixture.Plug({"sw-l1", "SWL1", "8-1.1"});
    fixture.Plug({"sw-l2", "SWL2", "8-1.2", SlowDownload()});
    fixture.Open();
    QTRY_COMPARE(Serials(fixture).size(), 2);
    fixture.Table()->selectRow(1);
    fixture.Click("upgradeAllButton");
    auto* log = fixture.Find<station_app::DeviceLogPane>("deviceLog");
    // Lines of the selected device's run appear as they come.
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Download Firmware program")));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Column(DeviceRows::kResult)[0], QStringLiteral("Passed"),
                              10000);
    fixture.Click("stopAllButton");
    QVERIFY(fixture.WaitForAttempts(2));

    auto expected = [&](int row) {
      QStringList lines;
      for (const auto& line : fixture.window().rows().At(row).lines) {
        lines.append(QString::fromStdString(TerminalText({false, line}, false)));
      }
      return lines.join(QLatin1Char('\n'));
    };
    QCOMPARE(log->toPlainText(), expected(1));
    QVERIFY(log->toPlainText().contains(QStringLiteral("Stop Upgrade")));
    fixture.Table()->selectRow(0);
    QCOMPARE(log->toPlainText(), expected(0));
    QVERIFY(log->toPlainText().contains(QStringLiteral("Upgrade Success")));

    // The first piece is the first step's number, as the renderer colours it.
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::Right);
    const QTextCharFormat format = cursor.charFormat();
    QCOMPARE(
        format.foreground().color(),
        QColor(RedOf(kStepNumberColour), GreenOf(kStepNumberColour), BlueOf(kStepNumberColour)));
    QCOMPARE(format.fontFamilies().toStringList().value(0),
             QString::fromLatin1(kLogFace.data(), static_cast<int>(kLogFace.size())));

    // A new run of the selected device starts its log afresh: the stopped one runs again.
    fixture.Table()->selectRow(1);
    QVERIFY(log->toPlainText().contains(QStringLiteral("Stop Upgrade")));
    fixture.Click("upgradeAllButton");
    QTRY_VERIFY(!log->toPlainText().contains(QStringLiteral("Stop Upgrade")));
    QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("Download Firmware program")));
    fixture.Click("stopAllButton");
    QVERIFY(fixture.WaitForAttempts(3));
    QCOMPARE(log->toPlainText(), expected(1));
  }

  void closingWhileRunningAsksThenStopsEveryDevice() {
    StationWindowFixture fixture;
    fixture.Plug({"sw-c1", "SWC1", "9-1.1", SlowDownload()});
    fixture.Plug({"sw-c2", "SWC2", "9-1.2", SlowDownload()});
    station_app::StationWindow& window = fixture.Open();
    QTRY_COMPARE(Serials(fixture).size(), 2);
    fixture.Click("upgradeAllButton");
    QTRY_COMPARE(fixture.Counter("runningCount"), QStringLiteral("2"));

    QString question;
    AnswerNextBox(QMessageBox::No, &question);
    window.close();
    QCOMPARE(question, QStringLiteral("Devices are still being upgraded. Stop them and close "
                                      "the window?"));
    QVERIFY(window.isVisible());
    QCOMPARE(fixture.Counter("runningCount"), QStringLiteral("2"));

    AnswerNextBox(QMessageBox::Yes, &question);
    window.close();
    QVERIFY(window.closing());
    QVERIFY(!fixture.Find<QPushButton>("upgradeAllButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
    QCOMPARE(fixture.Column(DeviceRows::kResult).filter(QRegularExpression("^Stopped")).size(), 2);
    QCOMPARE(fixture.RecordObjects().size(), std::size_t{2});
  }

  void closingWithNothingRunningAsksNothing() {
    StationWindowFixture fixture;
    fixture.Plug({"sw-n1", "SWN1", "9-2.1"});
    station_app::StationWindow& window = fixture.Open();
    QTRY_COMPARE(Serials(fixture).size(), 1);
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::StationWindowTest)
#include "station_window_test.moc"
