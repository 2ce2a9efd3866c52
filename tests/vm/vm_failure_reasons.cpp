// The failure reasons of the released hidapi backend against kernel HID devices. With two or
// more devices of 1915:520F present: every device is opened again and again from a thread of
// its own while each thread also fails to open a node of its own, and each thread must get its
// own open's reason; then the device with serial number SERIAL is unplugged (its simulator,
// DEVSIM_PID, is stopped) while open, and the channel must say why its read and write failed.
// Prints what it saw; exit status 0 when all held.
//
// usage: vm_failure_reasons SERIAL DEVSIM_PID

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "transport/device_channel.h"
#include "transport/hidapi_backend.h"

namespace {

using tovikdfu::DeviceChannel;
using tovikdfu::HidapiBackend;
using tovikdfu::HidInterfaceInfo;

constexpr int kRounds = 100;

std::string MissingNodePath(int node) {
  return "\\\\?\\hid#vid_1915&pid_520f#0&hidraw" + std::to_string(node) +
         "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// Opens `device` kRounds times through a channel of its own, and fails to open a missing node
// as often; counts the rounds in which either went wrong.
int OpenRepeatedly(HidapiBackend& backend, const HidInterfaceInfo& device, int missingNode) {
  const std::string missingPath = MissingNodePath(missingNode);
  const std::string ownNode = "'/dev/hidraw" + std::to_string(missingNode) + "'";
  int wrong = 0;
  for (int round = 0; round < kRounds; ++round) {
    backend.Enumerate(0x1915, 0x520F);
    DeviceChannel channel(backend);
    if (channel.OpenChannel(device.path) != 1 || !channel.HasDevice() ||
        !channel.LastError().empty()) {
      std::printf("round %d: %s did not open: %s\n", round, device.serialNumber.c_str(),
                  channel.LastError().c_str());
      ++wrong;
    }
    const std::string reason = backend.Open(missingPath).failure;
    if (reason.find(ownNode) == std::string::npos) {
      std::printf("round %d: the reason for %s was \"%s\"\n", round, ownNode.c_str(),
                  reason.c_str());
      ++wrong;
    }
  }
  return wrong;
}

bool ReasonsOfAnUnplug(HidapiBackend& backend, const HidInterfaceInfo& device, pid_t devsim) {
  DeviceChannel channel(backend);
  if (channel.OpenChannel(device.path) != 1 || !channel.HasDevice()) {
    std::printf("%s did not open: %s\n", device.serialNumber.c_str(), channel.LastError().c_str());
    return false;
  }
  ::kill(devsim, SIGTERM);
  std::uint8_t buffer[64] = {};
  const int read = channel.ReadChannel(buffer, 64, 3000);
  const std::string readReason = channel.LastError();
  std::printf("read after unplug: %d, reason \"%s\"\n", read, readReason.c_str());
  const int written = channel.WriteChannel(buffer, 64);
  const std::string writeReason = channel.LastError();
  std::printf("write after unplug: %d, reason \"%s\"\n", written, writeReason.c_str());
  return read == -1 && !readReason.empty() && written == 0 && !writeReason.empty();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vm_failure_reasons SERIAL DEVSIM_PID\n");
    return 2;
  }
  const std::string unplugged = argv[1];
  const auto devsim = static_cast<pid_t>(std::atoi(argv[2]));
  HidapiBackend backend;
  const std::vector<HidInterfaceInfo> devices = backend.Enumerate(0x1915, 0x520F);
  std::printf("%zu devices\n", devices.size());
  if (devices.size() < 2) return 1;

  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    threads.emplace_back([&, i] {
      wrong += OpenRepeatedly(backend, devices[i], 90000 + static_cast<int>(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%d of %zu opens went wrong\n", wrong.load(), 2 * kRounds * devices.size());

  const HidInterfaceInfo* chosen = nullptr;
  for (const HidInterfaceInfo& device : devices) {
    if (device.serialNumber == unplugged) chosen = &device;
  }
  if (chosen == nullptr) {
    std::printf("no device has serial number %s\n", unplugged.c_str());
    return 1;
  }
  const bool reasons = ReasonsOfAnUnplug(backend, *chosen, devsim);
  if (wrong != 0 || !reasons) return 1;
  std::printf("failure reasons ok\n");
  return 0;
}
