#pragma once

// The real station window over in-process device models of its own, with its record in a
// directory of this run's own.

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/qt_path.h"
#include "devsim/in_process_device.h"
#include "station/counted_looks.h"
#include "station_app/device_rows.h"
#include "station_app/station_window.h"
#include "support/dialog_fixture.h"

namespace tovikdfu::testing {

struct StationDevice {
  std::string node;  // the path's distinct part
  std::string serial;
  std::string location;
  devsim::DeviceConfig config = {};
  devsim::RestartPlan restart = {};
};

// Each of the 16 acknowledgements of the fixture's image late by half its time-out: in time
// however slow the machine (a late reply's due time is the device's, stamped as it takes the
// request), and a run is still downloading 8 s after it began, so a stop always finds it going.
inline devsim::DeviceConfig SlowDownload() {
  devsim::DeviceConfig config;
  for (int n = 0; n < 16; ++n) {
    config.faults.push_back({CMD_DATA, n, devsim::Fault::kLate, kAcknowledgementTimeoutMs / 2});
  }
  return config;
}

class StationWindowFixture {
 public:
  explicit StationWindowFixture(int language = 1) : package_(DonglePackage(language, 4096)) {}
  ~StationWindowFixture() {
    window_.reset();
    devices_.clear();
  }

  void Plug(const StationDevice& device) {
    HidInterfaceInfo info = DongleInterface("&mi_02", device.node, "Acme", "Dongle");
    info.serialNumber = device.serial;
    info.location = device.location;
    devices_.push_back(
        std::make_unique<devsim::InProcessDevice>(backend_, info, device.config, device.restart));
  }
  // Takes the `index`-th device plugged in off the bus.
  void Unplug(std::size_t index) { devices_[index].reset(); }

  station_app::StationWindow& Open() {
    window_ = std::make_unique<station_app::StationWindow>(package_, looks_, 96, RecordFolder());
    window_->show();
    return *window_;
  }
  station_app::StationWindow& window() { return *window_; }
  const Package& package() const { return package_; }
  InProcessBackend& backend() { return backend_; }

  // Lets the window look for devices `looks` whole times more, handling what it posts
  // meanwhile. Every listing is a look while no device runs.
  bool LetItLook(int looks) {
    const int target = looks_.Begun() + looks + 1;
    return QTest::qWaitFor([&] { return looks_.Begun() >= target; }, 20000);
  }
  // The window's record goes to a folder of this run's own.
  QString RecordFolder() const { return state_.path() + QStringLiteral("/tovikdfu"); }

  template <typename Widget>
  Widget* Find(const char* name) {
    return window_->findChild<Widget*>(QString::fromLatin1(name));
  }
  QTableView* Table() { return Find<QTableView>("deviceTable"); }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  QString Counter(const char* name) { return Find<QLabel>(name)->text(); }

  // What a column of the table shows, row by row.
  QStringList Column(int column) {
    QStringList texts;
    const QAbstractItemModel* model = Table()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      texts.append(model->index(row, column).data().toString());
    }
    return texts;
  }
  // The row of the device with `serial`, -1 when the table has none.
  int RowOf(const QString& serial) {
    return Column(station_app::DeviceRows::kSerial).indexOf(serial);
  }
  QPushButton* StopButtonOf(int row) {
    return qobject_cast<QPushButton*>(
        Table()->indexWidget(Table()->model()->index(row, station_app::DeviceRows::kStop)));
  }

  // Waits until the window's counters have counted `attempts` attempts and nothing runs.
  bool WaitForAttempts(int attempts, int timeoutMs = 20000) {
    return QTest::qWaitFor(
        [&] {
          const auto& rows = window_->rows();
          return rows.Tally().total() == attempts && rows.RunningCount() == 0 &&
                 Counter("runningCount") == QStringLiteral("0");
        },
        timeoutMs);
  }

  // The record's objects, of every file the record folder holds.
  std::vector<nlohmann::json> RecordObjects() {
    std::vector<nlohmann::json> objects;
    const QDir folder(RecordFolder());
    for (const QString& file : folder.entryList({QStringLiteral("station-*.jsonl")}, QDir::Files)) {
      std::ifstream in(app::PathFromQString(folder.filePath(file)));
      for (std::string line; std::getline(in, line);)
        objects.push_back(nlohmann::json::parse(line));
    }
    return objects;
  }

  // The colour the table shows at the middle of a result cell's badge.
  QColor BadgePixel(int row) {
    const QRect cell =
        Table()->visualRect(Table()->model()->index(row, station_app::DeviceRows::kResult));
    const QImage shown = Table()->viewport()->grab().toImage();
    return shown.pixelColor(cell.left() + 6, cell.center().y());
  }

 private:
  QTemporaryDir state_;
  Package package_;
  InProcessBackend backend_;
  CountedLooks looks_{backend_};  // the window's way to the devices
  std::vector<std::unique_ptr<devsim::InProcessDevice>> devices_;
  std::unique_ptr<station_app::StationWindow> window_;
};

}  // namespace tovikdfu::testing
