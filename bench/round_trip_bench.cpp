// Write + read round trips per second through the device channel: over the emulated sockets to
// a device served on another thread, and over the in-process carrier.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "bench_device.h"
#include "devsim/emulated_interface.h"
#include "transport/device_channel.h"
#include "transport/emulated_backend.h"
#include "transport/in_process_backend.h"

namespace {

using namespace tovikdfu;

// The loop both benchmarks share: each opens a channel to a device that echoes every report, then
// passes it here, so their figures differ by the carrier and not by the work. The channel must
// already be open. A result other than 1 ends the run, and a failed write skips the read.
void RoundTrips(benchmark::State& state, DeviceChannel& channel) {
  std::array<std::uint8_t, 64> request{};
  std::array<std::uint8_t, 64> reply{};
  for (auto _ : state) {
    if (channel.WriteChannel(request.data(), 64) != 1 ||
        channel.ReadChannel(reply.data(), 64, 1000) != 1) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  // kIsRate divides the count by the elapsed time, which is wall time here as both benchmarks ask
  // for UseRealTime.
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmulatedSocketRoundTrip(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tovikdfu-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block ends the channel, backend and device, in that order, before their directory
    // is removed below.
    devsim::EmulatedInterface device(dir, "dev", bench::DongleInterface(), [](const Report& frame) {
      return devsim::Response{{{frame, 0}}, false};
    });
    EmulatedBackend backend(dir);
    DeviceChannel channel(backend);
    if (channel.OpenChannel(bench::DongleInterface().path) != 1 || !channel.HasDevice()) {
      state.SkipWithError("cannot open the emulated device");
    } else {
      RoundTrips(state, channel);
    }
  }
  std::filesystem::remove_all(dir);
}
// Wall time, because the device answers on another thread, whose work the benchmark thread's CPU
// time would miss.
BENCHMARK(BM_EmulatedSocketRoundTrip)->UseRealTime();

void BM_InProcessRoundTrip(benchmark::State& state) {
  InProcessBackend backend;
  backend.AddInterface(bench::DongleInterface())
      ->SetOutputHandler(
          [](const Report& frame, InProcessPort& port) { port.SendInputReport(frame); });
  DeviceChannel channel(backend);
  channel.OpenChannel(bench::DongleInterface().path);
  RoundTrips(state, channel);
}
BENCHMARK(BM_InProcessRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
