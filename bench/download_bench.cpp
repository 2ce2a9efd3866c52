// The download step against the device model.
//  (a) 256 KiB at full-speed timing (1000 µs per report each way) over the emulated sockets:
//      wall time ÷ ((blocks + acknowledgements) × 1 ms), goal ≤ 1.03, at buffer 256 and 4096.
//  (b) blocks per second with a zero-delay in-process device, goal ≥ 100 000.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "bench_device.h"
#include "devsim/emulated_device.h"
#include "devsim/in_process_device.h"
#include "protocol/device_operations.h"
#include "transport/emulated_backend.h"

namespace {

using namespace tovikdfu;

// Stands in for the window while TimedDownload drives the device: log records, progress and list
// updates are dropped, so reporting adds next to nothing to the measured time. The default stop
// token has no stop source behind it, so a run is not cancelled halfway.
class QuietHost : public OperationHost {
 public:
  void SendLog(const LogRecord&) override {}
  void BeginLogOperation() override {}
  void ShowProgress(int) override {}
  void DeviceListRefilled(const DeviceList&) override {}
  int SelectedIndex() const override { return 0; }
  std::stop_token StopToken() const override { return {}; }
};

// Connects and prepares the device, then times the download alone. Gives the seconds it took.
double TimedDownload(HidBackend& backend, const FirmwareImage& image, std::uint16_t bufferSize) {
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.deviceBufferSize = bufferSize;
  DeviceList list;
  list.ApplySettings(settings);
  list.RefreshDeviceList(backend);
  DeviceChannel channel(backend);
  QuietHost host;
  UiTexts texts;
  DeviceOperations operations({channel, list, backend, image, settings, texts, host});
  // The steps depend on this order, and the first one to return 0 or less skips the rest. The
  // clock starts only after all four, so connecting and preparing are not counted. Both callers
  // test for a negative time, hence -1.
  if (operations.ConnectDevice(1) <= 0 || operations.EnterDfuMode() <= 0 ||
      operations.ConfirmImageInfo() <= 0 || operations.StartDeviceUpgrade() <= 0) {
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const int result = operations.DownloadFirmware();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return result > 0 ? took.count() : -1;
}

void BM_DownloadFullSpeed(benchmark::State& state) {
  const auto bufferSize = static_cast<std::uint16_t>(state.range(0));
  const FirmwareImage image = bench::SyntheticImage(256 * 1024);
  const auto dir =
      std::filesystem::temp_directory_path() / ("tovikdfu-dl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  devsim::DeviceConfig config;
  config.bufferSize = bufferSize;
  double ratio = 0;
  for (auto _ : state) {
    // A fresh device for each iteration, so no download meets the state left by the one before.
    devsim::EmulatedDevice device(dir, "dev", bench::DongleInterface(), config, {}, 1000);
    EmulatedBackend backend(dir);
    const double seconds = TimedDownload(backend, image, bufferSize);
    if (seconds < 0) {
      state.SkipWithError("download failed");
      // SkipWithError only marks the run as failed; the break is what leaves the loop.
      break;
    }
    state.SetIterationTime(seconds);
    // Both divisions round up. 262144 bytes at 62 per block give 4228 full blocks and 8 bytes
    // over, so 4229. Acknowledgements are 1024 at buffer 256 and 64 at 4096, which makes the bus
    // time 5.253 s and 4.293 s.
    const std::size_t blocks = (image.data.size() + 61) / 62;
    const std::size_t acknowledgements = (image.data.size() + bufferSize - 1) / bufferSize;
    // Overwritten each time, so the counter shows the last iteration's ratio, not a mean.
    ratio = seconds / (static_cast<double>(blocks + acknowledgements) * 0.001);
  }
  state.counters["ratio_to_bus_time"] = ratio;
  std::filesystem::remove_all(dir);
}
// Manual time makes the library use the seconds given to SetIterationTime; otherwise device set-up
// would count too.
BENCHMARK(BM_DownloadFullSpeed)
    ->Arg(256)
    ->Arg(4096)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_DownloadInProcess(benchmark::State& state) {
  const FirmwareImage image = bench::SyntheticImage(4 * 1024 * 1024);
  std::size_t blocks = 0;
  double seconds = 0;
  for (auto _ : state) {
    InProcessBackend backend;
    devsim::DeviceConfig config;
    config.bufferSize = 4096;
    devsim::InProcessDevice device(backend, bench::DongleInterface(), config);
    const double took = TimedDownload(backend, image, config.bufferSize);
    if (took < 0) {
      state.SkipWithError("download failed");
      break;
    }
    state.SetIterationTime(took);
    seconds += took;
    // 4 MiB makes 67651 blocks per iteration, so the goal of 100 000 per second allows about 0.68
    // s for each download.
    blocks += (image.data.size() + 61) / 62;
  }
  // Total blocks over total seconds, so slower iterations weigh more than in a mean of rates.
  state.counters["blocks_per_s"] = static_cast<double>(blocks) / seconds;
}
BENCHMARK(BM_DownloadInProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
