#include "devsim/emulated_device.h"

namespace tovikdfu::devsim {

EmulatedDevice::EmulatedDevice(std::filesystem::path directory, std::string name,
                               HidInterfaceInfo info, DeviceConfig config, RestartPlan restart,
                               int reportMicros)
    : directory_(std::move(directory)),
      name_(std::move(name)),
      info_(std::move(info)),
      reportMicros_(reportMicros),
      model_(std::move(config), std::move(restart)) {
  Serve(name_, info_);
  model_.Start({[this] { interface_.reset(); }, [this](int restarts) { ComeBack(restarts); }});
}

EmulatedDevice::~EmulatedDevice() {
  model_.Stop();
  interface_.reset();
}

void EmulatedDevice::Serve(const std::string& name, const HidInterfaceInfo& info) {
  interface_ = std::make_unique<EmulatedInterface>(
      directory_, name, info, [this](const Report& report) { return model_.Handle(report); },
      reportMicros_);
}

void EmulatedDevice::ComeBack(int restarts) {
  HidInterfaceInfo info = info_;
  std::string name = name_;
  if (model_.plan().newPath) {
    info.path = *model_.plan().newPath;
    name += "-restarted-" + std::to_string(restarts);
  }
  Serve(name, info);
}

}  // namespace tovikdfu::devsim
