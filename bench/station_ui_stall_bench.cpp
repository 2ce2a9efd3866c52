// How long the station window's interface thread stops answering while it upgrades sixteen
// emulated devices at once at USB full-speed timing (1000 µs per report each way), 256 KiB
// image, device buffer 256: from the click on "Upgrade all" until every device has ended, a 1 ms
// timer on the interface thread records the gaps between its ticks (stall_probe.h). The longest
// gap is the longest stall. Goal: ≤ 50 ms. Runs on the offscreen platform. The first row is
// selected, so that its device's log lines are shown as they come.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_device.h"
#include "device_server.h"
#include "stall_probe.h"
#include "station_app/device_rows.h"
#include "station_app/station_window.h"
#include "transport/emulated_backend.h"

namespace {

using namespace tovikdfu;
namespace fs = std::filesystem;

constexpr int kDevices = 16;
constexpr int kImageBytes = 256 * 1024;
constexpr std::uint16_t kBufferSize = 256;
constexpr int kReportMicros = 1000;
constexpr int kRuns = 3;

Package BenchPackage() {
  Package package;
  package.settings.vendorId = 0x1915;
  package.settings.productId = 0x520F;
  package.settings.deviceBufferSize = kBufferSize;
  package.settings.language = 1;
  package.image = bench::SyntheticImage(kImageBytes);
  package.image.header.versionMajor = 3;
  return package;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "station_ui_stall_bench: %s\n", what);
  std::exit(1);
}

// Serves the window's events until every device has a row; not measured.
void WaitForRows(const station_app::DeviceRows& rows) {
  QElapsedTimer waited;
  waited.start();
  while (rows.rowCount() < kDevices) {
    if (waited.elapsed() > 20000) Fail("the devices were not all found");
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
}

struct Stalls {
  double upgradeSeconds = 0;
  bench::StallFigures figures;
};

Stalls MeasureOneRound(const Package& package, const fs::path& devices,
                       const fs::path& recordFolder) {
  EmulatedBackend backend(devices);
  station_app::StationWindow window(package, backend, 96,
                                    QString::fromStdString(recordFolder.string()));
  window.show();
  const station_app::DeviceRows& rows = window.rows();
  WaitForRows(rows);
  window.findChild<QTableView*>(QStringLiteral("deviceTable"))->selectRow(0);

  bench::StallProbe probe;
  QEventLoop finished;
  QObject::connect(&rows, &station_app::DeviceRows::countsChanged, &finished, [&] {
    if (rows.Tally().total() == kDevices && rows.RunningCount() == 0) finished.quit();
  });

  probe.Start();
  window.findChild<QPushButton*>(QStringLiteral("upgradeAllButton"))->click();
  finished.exec();
  const Stalls stalls{probe.Stop(), probe.Figures()};
  if (rows.Tally()[DeviceResult::kSuccess] != kDevices) Fail("a device did not pass");
  return stalls;
}

}  // namespace

int main(int argc, char* argv[]) {
  const fs::path root =
      fs::temp_directory_path() / ("tovikdfu-station-stall-" + std::to_string(::getpid()));
  // Fresh devices for every round, as an upgraded one would be found current. Their servers are
  // forked before the application starts any thread.
  std::vector<fs::path> deviceFolders;
  std::vector<std::unique_ptr<bench::DeviceServer>> servers;
  for (int run = 1; run <= kRuns; ++run) {
    deviceFolders.push_back(root / ("devices-" + std::to_string(run)));
    fs::create_directories(deviceFolders.back());
    servers.push_back(std::make_unique<bench::DeviceServer>(deviceFolders.back(), kDevices,
                                                            kBufferSize, kReportMicros));
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const Package package = BenchPackage();

  std::printf(
      "station window's interface thread while %d devices upgrade (256 KiB, full-speed timing, "
      "1 ms ticker):\n",
      kDevices);
  double worst = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Stalls stalls =
        MeasureOneRound(package, deviceFolders[static_cast<std::size_t>(run)], root / "record");
    worst = std::max(worst, stalls.figures.longestMs);
    std::printf(
        "  run %d: all ended in %.2f s, %zu ticks, longest gap %.1f ms, 99th percentile %.1f ms\n",
        run + 1, stalls.upgradeSeconds, stalls.figures.ticks, stalls.figures.longestMs,
        stalls.figures.p99Ms);
    std::fflush(stdout);
  }
  // Last first: a server forked later holds the pipes of those before it, which end only after it.
  while (!servers.empty()) servers.pop_back();
  fs::remove_all(root);
  std::printf("  longest stall %.1f ms (goal <= 50 ms): %s\n", worst,
              worst <= 50 ? "met" : "NOT met");
  return 0;
}
