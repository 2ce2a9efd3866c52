#include "devsim/emulated_device.h"

#include <chrono>

namespace tovikdfu::devsim {

EmulatedDevice::EmulatedDevice(std::filesystem::path directory, std::string name,
                               HidInterfaceInfo info, DeviceConfig config, RestartPlan restart,
                               int reportMicros)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      info_(std::move(info)),
      restart_(std::move(restart)),
      reportMicros_(reportMicros),
      model_(std::move(config)) {
  Serve(name_, info_);
  supervisor_ = std::jthread([this](std::stop_token stop) { Supervise(stop); });
}

EmulatedDevice::~EmulatedDevice() {
  supervisor_.request_stop();
  supervisor_.join();
  interface_.reset();
}

void EmulatedDevice::Serve(const std::string& name, const HidInterfaceInfo& info) {
  interface_ = std::make_unique<EmulatedInterface>(
      directory_, name, info, [this](const Report& report) { return OnReport(report); },
      reportMicros_);
}

Response EmulatedDevice::OnReport(const Report& report) {
  const std::lock_guard lock(mutex_);
  if (restarting_) return {};
  Response response = model_.Handle(report);
  if (model_.restartRequested()) {
    restarting_ = true;
    restartDue_.notify_all();
  }
  return response;
}

void EmulatedDevice::Supervise(std::stop_token stop) {
  for (int restarts = 1;; ++restarts) {
    {
      std::unique_lock lock(mutex_);
      if (!restartDue_.wait(lock, stop, [this] { return restarting_; })) return;
    }
    // The restart reply goes out first; then the device leaves the bus.
    std::this_thread::sleep_for(std::chrono::milliseconds(restart_.goneAfterMs));
    interface_.reset();
    if (restart_.never) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(restart_.backAfterMs));
    if (stop.stop_requested()) return;
    HidInterfaceInfo info = info_;
    std::string name = name_;
    if (restart_.newPath) {
      info.path = *restart_.newPath;
      name += "-restarted-" + std::to_string(restarts);
    }
    {
      const std::lock_guard lock(mutex_);
      model_.Restarted();
      restarting_ = false;
    }
    Serve(name, info);
  }
}

std::vector<std::uint8_t> EmulatedDevice::ReceivedImage() {
  const std::lock_guard lock(mutex_);
  return model_.receivedImage();
}

DeviceConfig EmulatedDevice::Config() {
  const std::lock_guard lock(mutex_);
  return model_.config();
}

}  // namespace tovikdfu::devsim
