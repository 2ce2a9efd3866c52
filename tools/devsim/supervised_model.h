#pragma once

// What every carrier of the device model has in common: the model answers under a lock, since
// the carrier's serving thread and the restarts reach it, and once it has acknowledged a restart
// a thread of its own takes the device off the bus and brings it back as the plan says. Carriers
// differ only in how a device leaves and comes back, which they give as callbacks.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "devsim/device_model.h"

namespace tovikdfu::devsim {

class SupervisedModel {
 public:
  struct Carrier {
    std::function<void()> leave;                 // the device goes off the bus
    std::function<void(int restarts)> comeBack;  // it is back, after its `restarts`-th restart
  };

  SupervisedModel(DeviceConfig config, RestartPlan plan);
  ~SupervisedModel();
  SupervisedModel(const SupervisedModel&) = delete;
  SupervisedModel& operator=(const SupervisedModel&) = delete;

  // Starts supervising restarts; the callbacks run on the supervising thread, without the lock.
  void Start(Carrier carrier);
  // Ends the supervision, waiting for a callback that runs; none runs afterwards.
  void Stop();

  // The model's answer; nothing while the device is restarting, as it is off the bus then.
  Response Handle(const Report& request);
  // The device was unplugged. A restart under way goes on: the device had committed to it.
  void PoweredOff();

  const RestartPlan& plan() const { return plan_; }
  // Copies of the model's state, taken under its lock.
  std::vector<std::uint8_t> ReceivedImage();
  std::vector<std::size_t> AcknowledgedAt();
  DeviceConfig Config();

 private:
  void Supervise(std::stop_token stop);

  RestartPlan plan_;
  Carrier carrier_;
  std::mutex mutex_;
  std::condition_variable_any restartDue_;
  DeviceModel model_;
  bool restarting_ = false;
  std::jthread supervisor_;
};

}  // namespace tovikdfu::devsim
