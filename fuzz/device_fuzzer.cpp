// Fuzzes the upgrade and the version query against a device whose every answer comes from the
// input: tests/reliability/device/scripted_device.h says how an input is read and what is
// checked after each run. A broken check or a hang aborts, so libFuzzer keeps the input.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reliability/device/scripted_device.h"

namespace {

std::atomic<long long> runs{0};
std::atomic<long long> exchanges{0};

void PrintTotals() {
  std::fprintf(stderr, "device_fuzzer: %lld runs, %lld exchanges\n", runs.load(), exchanges.load());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(PrintTotals);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovikdfu::reliability::RunOutcome outcome =
      tovikdfu::reliability::RunScript({data, size}, "device_fuzzer input");
  ++runs;
  exchanges += outcome.exchanges;
  if (!outcome.broken.empty()) {
    std::fprintf(stderr, "device_fuzzer: %s\n", outcome.broken.c_str());
    std::abort();
  }
  return 0;
}
