// Where the station keeps its record, and one file per day.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

#include "station_app/daily_record.h"
#include "station_app/record_location.h"
#include "support/firmware_fixture.h"

namespace tovikdfu::testing {
namespace {

// A report that ended at local noon of `day`.
DeviceRunReport EndedOn(QDate day, const std::string& serial) {
  DeviceRunReport report;
  report.device.identity.serialNumber = serial;
  const qint64 ms = QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch();
  report.ended = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  report.started = report.ended;
  report.result = DeviceResult::kSuccess;
  return report;
}

// How many lines of `file` hold `text`, read by Qt; -1 when it cannot be read.
int LinesHolding(const QString& file, const QString& text) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
  const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
  return static_cast<int>(lines.filter(text).size());
}

}  // namespace

class RecordTest : public QObject {
  Q_OBJECT

 private slots:
  void theFolderFollowsXdgStateHome_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QString>("folder");
    QTest::newRow("set") << QByteArray("/srv/line3/state")
                         << QStringLiteral("/srv/line3/state/tovikdfu");
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/tovikdfu";
    // The XDG rule: a relative path is ignored.
    QTest::newRow("relative") << QByteArray("state") << QDir::homePath() + "/.local/state/tovikdfu";
  }
  void theFolderFollowsXdgStateHome() {
#ifdef Q_OS_WIN
    QSKIP("Windows keeps the record in the user's local application data");
#endif
    QFETCH(QByteArray, state);
    QFETCH(QString, folder);
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    if (state.isEmpty()) {
      qunsetenv("XDG_STATE_HOME");
    } else {
      qputenv("XDG_STATE_HOME", state);
    }
    QCOMPARE(station_app::RecordFolder(), folder);
    qputenv("XDG_STATE_HOME", before);
  }

  // Windows' own word for where a program keeps a user's data on this machine.
  void onWindowsTheFolderIsTheUsersLocalApplicationData() {
#ifndef Q_OS_WIN
    QSKIP("elsewhere the record follows XDG_STATE_HOME");
#endif
    const QString localAppData = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    QVERIFY(!localAppData.isEmpty());
    QCOMPARE(station_app::RecordFolder().compare(localAppData + QStringLiteral("/tovikdfu"),
                                                 Qt::CaseInsensitive),
             0);
  }

  // Each attempt goes to the file of the day it ended: a shift past midnight starts a new file.
  // The folder may be named in any language, as a user's folder is.
  void oneFilePerDayCreatedWhenFirstNeeded_data() {
    QTest::addColumn<QString>("folderName");
    QTest::newRow("plain") << QStringLiteral("state/tovikdfu");
    QTest::newRow("Chinese") << QStringLiteral("用户/张伟/tovikdfu");
  }
  void oneFilePerDayCreatedWhenFirstNeeded() {
    QFETCH(QString, folderName);
    QTemporaryDir temporary;
    const QString folder = temporary.path() + QLatin1Char('/') + folderName;
    const FirmwareImage image = MakeFirmware(1024);
    station_app::DailyRecord record(folder, image);
    const QDate first(2026, 12, 16);
    QCOMPARE(record.Append(EndedOn(first, "SWD1")), RecordWrite::kWritten);
    QCOMPARE(record.Append(EndedOn(first, "SWD2")), RecordWrite::kWritten);
    QCOMPARE(record.Append(EndedOn(first.addDays(1), "SWD3")), RecordWrite::kWritten);
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             (QStringList{"station-2026-12-16.jsonl", "station-2026-12-17.jsonl"}));
    const QString firstDay = folder + "/station-2026-12-16.jsonl";
    QCOMPARE(LinesHolding(firstDay, "\"serial_number\":\"SWD1\""), 1);
    QCOMPARE(LinesHolding(firstDay, "\"serial_number\":\"SWD2\""), 1);
    QCOMPARE(LinesHolding(folder + "/station-2026-12-17.jsonl", "\"serial_number\":\"SWD3\""), 1);
  }

  void aFolderThatCannotBeMadeSaysTheAttemptWasNotRecorded() {
    QTemporaryDir temporary;
    const QString blocker = temporary.path() + "/file";
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a folder");
    file.close();
    const FirmwareImage image = MakeFirmware(1024);
    station_app::DailyRecord record(blocker + "/tovikdfu", image);
    QCOMPARE(record.Append(EndedOn(QDate(2026, 12, 16), "SWD4")), RecordWrite::kFailed);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::RecordTest)
#include "record_test.moc"
