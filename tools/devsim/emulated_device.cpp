/*
 * Puts a device model on the emulated bus and takes it off for two independent causes, restarts
 * and plugging. Reports go from the interface to the model, which calls back to leave and to
 * return around a restart. An interface is held only while the device is plugged in and not
 * restarting.
 */
#include "devsim/emulated_device.h"

namespace tovikdfu::devsim {

EmulatedDevice::EmulatedDevice(std::filesystem::path directory, std::string name,
                               HidInterfaceInfo info, DeviceConfig config, RestartPlan restart,
                               int reportMicros, Plugged plugged)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      info_(std::move(info)),
      reportMicros_(reportMicros),
      model_(std::move(config), std::move(restart)),
      pluggedIn_(plugged == Plugged::kIn) {
  if (pluggedIn_) Serve(name_, info_);
  model_.Start({[this] { Leave(); }, [this](int restarts) { ComeBack(restarts); }});
}

EmulatedDevice::~EmulatedDevice() {
  model_.Stop();
  interface_.reset();
}

void EmulatedDevice::Unplug() {
  const std::lock_guard lock(mutex_);
  pluggedIn_ = false;
  interface_.reset();
  model_.PoweredOff();
}

void EmulatedDevice::PlugIn() {
  const std::lock_guard lock(mutex_);
  if (pluggedIn_) return;
  if (!restarting_) Serve(name_, info_);
  // Set only after serving succeeded: if that throws, the device still counts as unplugged and can
  // be plugged in again.
  pluggedIn_ = true;
}

void EmulatedDevice::Serve(const std::string& name, const HidInterfaceInfo& info) {
  interface_ = std::make_unique<EmulatedInterface>(
      directory_, name, info, [this](const Report& report) { return model_.Handle(report); },
      reportMicros_);
}

void EmulatedDevice::Leave() {
  const std::lock_guard lock(mutex_);
  restarting_ = true;
  interface_.reset();
}

void EmulatedDevice::ComeBack(int restarts) {
  const std::lock_guard lock(mutex_);
  restarting_ = false;
  // Unplugged during the restart: the next PlugIn serves it, now that restarting_ is false.
  if (!pluggedIn_) return;
  HidInterfaceInfo info = info_;
  std::string name = name_;
  if (model_.plan().newPath) {
    info.path = *model_.plan().newPath;
    name += "-restarted-" + std::to_string(restarts);
  }
  Serve(name, info);
}

}  // namespace tovikdfu::devsim
