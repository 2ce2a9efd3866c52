#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device_model.h"
#include "transport/in_process_backend.h"

namespace tovikdfu::devsim {

// A device model behind an in-process interface, for tests of everything above the backend.
class InProcessDevice {
 public:
  InProcessDevice(InProcessBackend& backend, HidInterfaceInfo info, DeviceConfig config,
                  RestartPlan restart = {});
  ~InProcessDevice();
  InProcessDevice(const InProcessDevice&) = delete;
  InProcessDevice& operator=(const InProcessDevice&) = delete;

  // The model, for what it received; use it only while no operation runs.
  const DeviceModel& model() const { return model_; }
  std::shared_ptr<InProcessPort> port() const { return port_; }

 private:
  void Attach(HidInterfaceInfo info);
  void OnReport(const Report& report, InProcessPort& port);
  void Restart();

  InProcessBackend& backend_;
  HidInterfaceInfo info_;
  RestartPlan restart_;
  std::mutex mutex_;
  DeviceModel model_;
  bool restarting_ = false;
  std::shared_ptr<InProcessPort> port_;
  // Restarts, unplugs and late replies; they run on the operation's time, joined at the end.
  std::vector<std::thread> threads_;
};

}  // namespace tovikdfu::devsim
