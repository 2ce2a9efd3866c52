#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "devsim/device_model.h"
#include "devsim/supervised_model.h"
#include "transport/in_process_backend.h"

namespace tovikdfu::devsim {

// A device model behind an in-process interface, for tests of everything above the backend.
// The model answers on the writing thread; its late replies are handed to the port with the
// moment they are due, and its restarts are supervised as on the other carriers.
// Threads: it may be destroyed from any thread, also while the tool writes to it on another:
// the device is then unplugged, and a write under way is answered or dropped, never served by
// a device that is gone.
class InProcessDevice {
 public:
  InProcessDevice(InProcessBackend& backend, HidInterfaceInfo info, DeviceConfig config,
                  RestartPlan restart = {});
  ~InProcessDevice();
  InProcessDevice(const InProcessDevice&) = delete;
  InProcessDevice& operator=(const InProcessDevice&) = delete;

  // Copies of the model's state, taken under its lock.
  std::vector<std::uint8_t> ReceivedImage() { return model_.ReceivedImage(); }
  std::vector<std::size_t> AcknowledgedAt() { return model_.AcknowledgedAt(); }
  DeviceConfig Config() { return model_.Config(); }
  // The device end of the interface now; a restart replaces it, on its own thread.
  std::shared_ptr<InProcessPort> port() const {
    const std::lock_guard lock(mutex_);
    return port_;
  }

 private:
  // Whether output reports still reach the device. A port's handler may be running on a writer's
  // thread when the destructor starts: it holds `mutex` shared while it serves the report, and
  // the destructor takes it exclusively to end the service before anything is torn down.
  struct Reachable {
    std::shared_mutex mutex;
    bool serving = true;
  };

  void Attach(HidInterfaceInfo info);
  void Leave();
  void OnReport(const Report& report, const std::shared_ptr<InProcessPort>& port);

  InProcessBackend& backend_;
  const std::shared_ptr<Reachable> reachable_ = std::make_shared<Reachable>();
  mutable std::mutex mutex_;  // guards info_ and port_, which a restart replaces
  HidInterfaceInfo info_;
  std::shared_ptr<InProcessPort> port_;
  SupervisedModel model_;
};

}  // namespace tovikdfu::devsim
