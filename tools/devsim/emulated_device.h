#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "devsim/device_model.h"
#include "devsim/emulated_interface.h"
#include "devsim/supervised_model.h"

namespace tovikdfu::devsim {

// Whether a device is on the bus from the start or waits to be plugged in.
enum class Plugged { kIn, kOut };

// A device model served over the emulated wire format, with its restarts: after a restart it
// removes its files and creates them again (under another name and path when the plan says so).
// It can be unplugged and plugged back in; it then comes back under its first name and path,
// with the firmware it had.
// Threads: Unplug and PlugIn may be called from any one thread while restarts run on their own.
class EmulatedDevice {
 public:
  // Throws std::system_error when it is plugged in and its socket cannot be made.
  EmulatedDevice(std::filesystem::path directory, std::string name, HidInterfaceInfo info,
                 DeviceConfig config, RestartPlan restart = {}, int reportMicros = 0,
                 Plugged plugged = Plugged::kIn);
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  // Takes the device off the bus, its files removed, and cuts its power.
  void Unplug();
  // Puts it back on the bus, unless a restart keeps it off, which then brings it back itself.
  // Throws std::system_error when its socket cannot be made.
  void PlugIn();

  // A copy of the model's state, taken under its lock.
  std::vector<std::uint8_t> ReceivedImage() { return model_.ReceivedImage(); }
  DeviceConfig Config() { return model_.Config(); }

 private:
  void Serve(const std::string& name, const HidInterfaceInfo& info);
  void Leave();
  void ComeBack(int restarts);

  std::filesystem::path directory_;
  std::string name_;
  HidInterfaceInfo info_;
  int reportMicros_;
  SupervisedModel model_;
  std::mutex mutex_;  // guards the three below, which the restarts and the plugging change
  bool pluggedIn_;
  bool restarting_ = false;  // off the bus between the two halves of a restart
  std::unique_ptr<EmulatedInterface> interface_;
};

}  // namespace tovikdfu::devsim
