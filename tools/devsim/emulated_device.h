#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "devsim/device_model.h"
#include "devsim/emulated_interface.h"
#include "devsim/supervised_model.h"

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
  std::vector<std::uint8_t> ReceivedImage() { return model_.ReceivedImage(); }
  DeviceConfig Config() { return model_.Config(); }

 private:
  void Serve(const std::string& name, const HidInterfaceInfo& info);
  void ComeBack(int restarts);

  std::filesystem::path directory_;
  std::string name_;
  HidInterfaceInfo info_;
  int reportMicros_;
  SupervisedModel model_;
  std::unique_ptr<EmulatedInterface> interface_;
};

}  // namespace tovikdfu::devsim
