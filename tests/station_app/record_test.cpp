// Where the station keeps its record, and one file per day.

#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fstream>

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

int LineCount(const QString& file) {
  std::ifstream in(file.toStdString());
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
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

  // Each attempt goes to the file of the day it ended: a shift past midnight starts a new file.
  void oneFilePerDayCreatedWhenFirstNeeded() {
    QTemporaryDir temporary;
    const QString folder = temporary.path() + "/state/tovikdfu";
    const FirmwareImage image = MakeFirmware(1024);
    station_app::DailyRecord record(folder, image);
    const QDate first(2026, 12, 16);
    QCOMPARE(record.Append(EndedOn(first, "SWD1")), RecordWrite::kWritten);
    QCOMPARE(record.Append(EndedOn(first, "SWD2")), RecordWrite::kWritten);
    QCOMPARE(record.Append(EndedOn(first.addDays(1), "SWD3")), RecordWrite::kWritten);
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             (QStringList{"station-2026-12-16.jsonl", "station-2026-12-17.jsonl"}));
    QCOMPARE(LineCount(folder + "/station-2026-12-16.jsonl"), 2);
    QCOMPARE(LineCount(folder + "/station-2026-12-17.jsonl"), 1);
  }

  void aFolderThatCannotBeMadeSaysTheAttemptWasNotRecorded() {
    QTemporaryDir temporary;
    const QString blocker = temporary.path() + "/file";
    std::ofstream(blocker.toStdString()) << "not a folder";
    const FirmwareImage image = MakeFirmware(1024);
    station_app::DailyRecord record(blocker + "/tovikdfu", image);
    QCOMPARE(record.Append(EndedOn(QDate(2026, 12, 16), "SWD4")), RecordWrite::kFailed);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::RecordTest)
#include "record_test.moc"
