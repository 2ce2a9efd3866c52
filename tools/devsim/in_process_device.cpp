#include "devsim/in_process_device.h"

#include <chrono>

namespace tovikdfu::devsim {

InProcessDevice::InProcessDevice(InProcessBackend& backend, HidInterfaceInfo info,
                                 DeviceConfig config, RestartPlan restart)
    : backend_(backend), info_(info), restart_(std::move(restart)), model_(std::move(config)) {
  Attach(std::move(info));
}

InProcessDevice::~InProcessDevice() {
  if (restartThread_.joinable()) restartThread_.join();
  backend_.RemoveInterface(info_.path);
}

void InProcessDevice::Attach(HidInterfaceInfo info) {
  info_ = std::move(info);
  port_ = backend_.AddInterface(info_);
  port_->SetOutputHandler([this](const Report& report, InProcessPort& port) { OnReport(report, port); });
}

void InProcessDevice::OnReport(const Report& report, InProcessPort& port) {
  std::vector<Report> replies;
  bool restart = false;
  {
    const std::lock_guard lock(mutex_);
    if (restarting_) return;  // a restarting device answers nothing
    replies = model_.Handle(report);
    restart = restarting_ = model_.restartRequested();
  }
  for (const Report& reply : replies) port.SendInputReport(reply);
  if (restart) restartThread_ = std::thread([this] { Restart(); });
}

void InProcessDevice::Restart() {
  std::this_thread::sleep_for(std::chrono::milliseconds(restart_.goneAfterMs));
  backend_.RemoveInterface(info_.path);
  if (restart_.never) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(restart_.backAfterMs));
  HidInterfaceInfo info = info_;
  if (restart_.newPath) info.path = *restart_.newPath;
  const std::lock_guard lock(mutex_);
  model_.Restarted();
  restarting_ = false;
  Attach(std::move(info));
}

}  // namespace tovikdfu::devsim
