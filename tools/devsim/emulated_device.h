#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "devsim/device_model.h"
#include "devsim/emulated_interface.h"

namespace tovikdfu::devsim {

// A device model served over the emulated wire format, with its restarts: after a restart it
// removes its files and creates them again (under another name and path when the plan says so).
class EmulatedDevice {
 public:
  EmulatedDevice(std::filesystem::path directory, std::string name, HidInterfaceInfo info,
                 DeviceConfig config, RestartPlan restart = {}, int reportMicros = 0);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  // A copy of the model's state, taken under its lock.
  std::vector<std::uint8_t> ReceivedImage();
  DeviceConfig Config();

 private:
  Response OnReport(const Report& report);
  void Serve(const std::string& name, const HidInterfaceInfo& info);
  void Supervise(std::stop_token stop);

  std::filesystem::path directory_;
  std::string name_;
  HidInterfaceInfo info_;
  RestartPlan restart_;
  int reportMicros_;
  std::mutex mutex_;
  std::condition_variable_any restartDue_;
  DeviceModel model_;
  bool restarting_ = false;
  std::unique_ptr<EmulatedInterface> interface_;
  std::jthread supervisor_;
};

}  // namespace tovikdfu::devsim
