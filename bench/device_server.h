#pragma once

// Many emulated devices served from a child process, for the benchmarks that run a station: the
// devices' work is then not counted as the tool's, neither its CPU time nor its threads.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_device.h"
#include "devsim/emulated_device.h"

namespace tovikdfu::bench {

// Each device its own path, serial number and port, so that no two can be taken for each other.
inline HidInterfaceInfo NumberedDongle(int index) {
  HidInterfaceInfo info = DongleInterface();
  const std::string number = std::to_string(index);
  info.path.insert(info.path.find("#{"), std::string("-d").append(number));
  info.serialNumber = "SB" + std::to_string(::getpid()) + "-" + number;
  info.location = "1-1." + number;
  return info;
}

// Serves `count` numbered dongles in `directory`, with a device buffer of `bufferSize` and
// `reportMicros` per report each way, from a child process until it is destroyed. To be made
// while the tool has no threads of its own running, as it forks.
class DeviceServer {
 public:
  DeviceServer(const std::filesystem::path& directory, int count, std::uint16_t bufferSize,
               int reportMicros) {
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) std::exit(2);
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      {
        devsim::DeviceConfig config;
        config.bufferSize = bufferSize;
        std::vector<std::unique_ptr<devsim::EmulatedDevice>> devices;
        for (int i = 0; i < count; ++i) {
          devices.push_back(std::make_unique<devsim::EmulatedDevice>(
              directory, std::string("dev").append(std::to_string(i)), NumberedDongle(i), config,
              devsim::RestartPlan{}, reportMicros));
        }
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        char ignored;
        while (::read(done[0], &ignored, 1) < 0) {
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char byte;
    if (child_ < 0 || ::read(ready[0], &byte, 1) != 1) std::exit(2);
    ::close(ready[0]);
  }
  ~DeviceServer() {
    ::close(done_);
    ::waitpid(child_, nullptr, 0);
  }
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

 private:
  pid_t child_ = -1;
  int done_ = -1;
};

}  // namespace tovikdfu::bench
