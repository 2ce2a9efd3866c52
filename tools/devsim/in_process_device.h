#pragma once

#include <atomic>
#include <functional>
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
  // The device end of the interface now; a restart replaces it, on its own thread.
  std::shared_ptr<InProcessPort> port() const {
    const std::lock_guard lock(mutex_);
    return port_;
  }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void Attach(HidInterfaceInfo info);
  void OnReport(const Report& report, InProcessPort& port);
  void Restart();
  // Runs `work` on a thread of its own.
  void Launch(std::function<void()> work);

  InProcessBackend& backend_;
  HidInterfaceInfo info_;
  RestartPlan restart_;
  mutable std::mutex mutex_;
  DeviceModel model_;
  bool restarting_ = false;
  std::shared_ptr<InProcessPort> port_;
  // Restarts, unplugs and late replies; they run on the operation's time. A thread that has
  // ended is joined when the next one starts, the rest at the end.
  std::vector<Job> jobs_;
};

}  // namespace tovikdfu::devsim
