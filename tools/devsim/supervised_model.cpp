/*
 * Answers reports through the model and plays out its restarts on a supervising thread. Handle
 * sets restarting_ under the lock and wakes Supervise, which runs leave, pauses, resets the model
 * and runs comeBack, then waits for the next restart.
 */
#include "devsim/supervised_model.h"

#include <chrono>

#include "transport/stoppable_sleep.h"

namespace tovikdfu::devsim {

SupervisedModel::SupervisedModel(DeviceConfig config, RestartPlan plan)
    : plan_(std::move(plan)), model_(std::move(config)) {}

SupervisedModel::~SupervisedModel() {
  Stop();
}

void SupervisedModel::Start(Carrier carrier) {
  carrier_ = std::move(carrier);
  // carrier_ is set before the thread starts, as Supervise reads it without the lock.
  supervisor_ = std::jthread([this](std::stop_token stop) { Supervise(stop); });
}

void SupervisedModel::Stop() {
  if (!supervisor_.joinable()) return;
  supervisor_.request_stop();
  supervisor_.join();
}

Response SupervisedModel::Handle(const Report& request) {
  const std::lock_guard lock(mutex_);
  if (restarting_) return {};
  Response response = model_.Handle(request);
  if (model_.restartRequested()) {
    restarting_ = true;
    restartDue_.notify_all();
  }
  return response;
}

void SupervisedModel::PoweredOff() {
  const std::lock_guard lock(mutex_);
  if (!restarting_) model_.PoweredOff();
}

void SupervisedModel::Supervise(std::stop_token stop) {
  for (int restarts = 1;; ++restarts) {
    {
      std::unique_lock lock(mutex_);
      // False means a stop was requested while no restart was pending.
      if (!restartDue_.wait(lock, stop, [this] { return restarting_; })) return;
    }
    // The restart reply goes out first; then the device leaves the bus.
    if (!SleepUnlessStopped(stop, std::chrono::milliseconds(plan_.goneAfterMs))) return;
    carrier_.leave();
    // restarting_ stays true here, so Handle gives empty responses from then on.
    if (plan_.never) return;
    if (!SleepUnlessStopped(stop, std::chrono::milliseconds(plan_.backAfterMs))) return;
    {
      // The flag is cleared before comeBack, so that a report arriving as soon as the device is
      // back reaches the model.
      const std::lock_guard lock(mutex_);
      model_.Restarted();
      restarting_ = false;
    }
    carrier_.comeBack(restarts);
  }
}

std::vector<std::uint8_t> SupervisedModel::ReceivedImage() {
  const std::lock_guard lock(mutex_);
  return model_.receivedImage();
}

std::vector<std::size_t> SupervisedModel::AcknowledgedAt() {
  const std::lock_guard lock(mutex_);
  return model_.acknowledgedAt();
}

DeviceConfig SupervisedModel::Config() {
  const std::lock_guard lock(mutex_);
  return model_.config();
}

}  // namespace tovikdfu::devsim
