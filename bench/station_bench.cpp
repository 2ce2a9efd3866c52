// A station run over N emulated devices at USB full-speed timing (1000 µs per report each way),
// 256 KiB image, device buffer 256, N = 1, 4, 8, 16, all N at once.
//  - the station's wall time for N devices ÷ the wall time of one device, measured in the same
//    repetition: goal ≤ 1.10 for N ≤ 8 and ≤ 1.25 for 16 (the devices run side by side);
//  - the tool's CPU time (user + system, getrusage) per device upgraded.
// The devices are served by a child process (device_server.h), so the CPU time counted is the
// tool's alone.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_device.h"
#include "device_server.h"
#include "station/station_run.h"
#include "transport/emulated_backend.h"

namespace {

using namespace tovikdfu;
namespace fs = std::filesystem;

constexpr int kImageBytes = 256 * 1024;
constexpr std::uint16_t kBufferSize = 256;
constexpr int kReportMicros = 1000;
constexpr int kRepetitions = 3;
const std::vector<int> kDeviceCounts = {1, 4, 8, 16};

class QuietObserver : public StationObserver {
 public:
  void DeviceLine(int, const std::vector<StyledPiece>&) override {}
  void DeviceProgress(int, int) override {}
  void DeviceFinished(int, const DeviceRunReport&, RecordWrite) override {}
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct StationTiming {
  double wallSeconds = 0;
  double cpuSeconds = 0;
};

StationTiming TimeStation(int count, const FirmwareImage& image, const fs::path& root) {
  const fs::path directory = root / (std::to_string(count) + "-devices");
  fs::create_directories(directory);
  const bench::DeviceServer server(directory, count, kBufferSize, kReportMicros);
  EmulatedBackend backend(directory);
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.deviceBufferSize = kBufferSize;
  DeviceList list;
  list.ApplySettings(settings);
  list.RefreshDeviceList(backend);
  if (static_cast<int>(list.entries().size()) != count) {
    std::fprintf(stderr, "station_bench: %zu devices listed, %d served\n", list.entries().size(),
                 count);
    std::exit(1);
  }
  UiTexts texts;
  QuietObserver observer;
  StationRun station(backend, image, settings, texts, {}, observer);

  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<DeviceRunReport> reports = station.Run(list.entries(), {});
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const double cpu = CpuSeconds() - cpuBefore;
  for (const DeviceRunReport& report : reports) {
    if (report.result != DeviceResult::kSuccess) {
      std::fprintf(stderr, "station_bench: a device failed at \"%s\": %s\n",
                   report.failedStep.c_str(), report.reason.c_str());
      std::exit(1);
    }
  }
  fs::remove_all(directory);
  return {wall.count(), cpu};
}

}  // namespace

int main() {
  FirmwareImage image = bench::SyntheticImage(kImageBytes);
  image.header.versionMajor = 3;
  const fs::path root =
      fs::temp_directory_path() / ("tovikdfu-station-bench-" + std::to_string(::getpid()));
  std::printf("%-4s %-3s %10s %10s %16s\n", "rep", "N", "wall s", "÷ one", "CPU ms/device");
  for (int repetition = 1; repetition <= kRepetitions; ++repetition) {
    double oneDevice = 0;
    for (const int count : kDeviceCounts) {
      const StationTiming timing = TimeStation(count, image, root);
      if (count == 1) oneDevice = timing.wallSeconds;
      std::printf("%-4d %-3d %10.3f %10.3f %16.1f\n", repetition, count, timing.wallSeconds,
                  timing.wallSeconds / oneDevice, timing.cpuSeconds * 1000 / count);
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
  return 0;
}
