// How long the window's interface thread stops answering during an upgrade: an emulated device
// at USB full-speed timing (1000 µs per report each way) is upgraded with a 256 KiB image from
// the real dialog, while a 1 ms timer on the interface thread records the gaps between its
// ticks (stall_probe.h). The longest gap is the longest stall. Goal: ≤ 50 ms. Runs on the
// offscreen platform.

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/main_dialog.h"
#include "bench_device.h"
#include "devsim/emulated_device.h"
#include "stall_probe.h"
#include "transport/emulated_backend.h"

namespace {

using namespace tovikdfu;
namespace fs = std::filesystem;

constexpr int kImageBytes = 256 * 1024;
constexpr int kRuns = 3;

Package BenchPackage() {
  Package package;
  package.settings.vendorId = 0x1915;
  package.settings.productId = 0x520F;
  package.settings.language = 1;
  package.image = bench::SyntheticImage(kImageBytes);
  package.image.header.versionMajor = 3;
  return package;
}

struct Stalls {
  double upgradeSeconds = 0;
  bench::StallFigures figures;
};

Stalls MeasureOneUpgrade(const Package& package, const fs::path& directory) {
  devsim::EmulatedDevice device(directory, "dongle", bench::DongleInterface(), {}, {}, 1000);
  EmulatedBackend backend(directory);
  app::CCTovikDfuDlg dialog(package, backend, 96);
  dialog.show();
  QCoreApplication::processEvents();

  bench::StallProbe probe;
  QEventLoop finished;
  QObject::connect(&dialog, &app::CCTovikDfuDlg::workerFinished, &finished, &QEventLoop::quit);

  probe.Start();
  dialog.findChild<QPushButton*>(QStringLiteral("upgradeButton"))->click();
  finished.exec();
  const Stalls stalls{probe.Stop(), probe.Figures()};
  if (dialog.progressPercent() != 100) {
    std::fprintf(stderr, "ui_stall_bench: the upgrade did not succeed\n");
    std::exit(1);
  }
  return stalls;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const fs::path directory =
      fs::temp_directory_path() / ("tovikdfu-stall-" + std::to_string(getpid()));
  fs::create_directories(directory);
  const Package package = BenchPackage();

  std::printf("interface thread during a 256 KiB upgrade at full-speed timing (1 ms ticker):\n");
  double worst = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Stalls stalls = MeasureOneUpgrade(package, directory);
    worst = std::max(worst, stalls.figures.longestMs);
    std::printf(
        "  run %d: upgrade %.2f s, %zu ticks, longest gap %.1f ms, 99th percentile %.1f ms\n",
        run + 1, stalls.upgradeSeconds, stalls.figures.ticks, stalls.figures.longestMs,
        stalls.figures.p99Ms);
  }
  fs::remove_all(directory);
  std::printf("  longest stall %.1f ms (goal <= 50 ms): %s\n", worst,
              worst <= 50 ? "met" : "NOT met");
  return 0;
}
