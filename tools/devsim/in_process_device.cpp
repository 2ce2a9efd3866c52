#include "devsim/in_process_device.h"

#include <string>

#include "transport/monotonic_clock.h"

namespace tovikdfu::devsim {

InProcessDevice::InProcessDevice(InProcessBackend& backend, HidInterfaceInfo info,
                                 DeviceConfig config, RestartPlan restart)
    : backend_(backend), model_(std::move(config), std::move(restart)) {
  Attach(std::move(info));
  model_.Start({[this] { Leave(); },
                [this](int) {
                  HidInterfaceInfo back = [this] {
                    const std::lock_guard lock(mutex_);
                    return info_;
                  }();
                  if (model_.plan().newPath) back.path = *model_.plan().newPath;
                  Attach(std::move(back));
                }});
}

InProcessDevice::~InProcessDevice() {
  {
    const std::unique_lock stopServing(reachable_->mutex);
    reachable_->serving = false;
  }
  model_.Stop();
  Leave();
}

void InProcessDevice::Attach(HidInterfaceInfo info) {
  std::shared_ptr<InProcessPort> port = backend_.AddInterface(info);
  // A weak hold: the port keeps its handler, and late replies need the port itself. The port
  // outlives the device while the tool holds it open, so the handler asks whether the device is
  // still there before it reaches it.
  port->SetOutputHandler([this, weak = std::weak_ptr<InProcessPort>(port),
                          reachable = reachable_](const Report& report, InProcessPort&) {
    const std::shared_lock serving(reachable->mutex);
    if (!reachable->serving) return;
    if (const std::shared_ptr<InProcessPort> from = weak.lock()) OnReport(report, from);
  });
  const std::lock_guard lock(mutex_);
  info_ = std::move(info);
  port_ = std::move(port);
}

void InProcessDevice::Leave() {
  const std::string path = [this] {
    const std::lock_guard lock(mutex_);
    return info_.path;
  }();
  backend_.RemoveInterface(path);
}

void InProcessDevice::OnReport(const Report& report, const std::shared_ptr<InProcessPort>& port) {
  const Response response = model_.Handle(report);
  if (response.disconnect) {
    Leave();  // unplugged: gone at once, and for good
    return;
  }
  std::int64_t due = MonotonicMilliseconds();
  bool late = false;
  for (const Response::Reply& reply : response.replies) {
    // Each reply its delay after the one before, as a slow device sends them.
    due += reply.delayMs;
    late = late || reply.delayMs > 0;
    if (late) {
      port->SendInputReportAt(reply.report, due);
    } else {
      port->SendInputReport(reply.report);
    }
  }
}

}  // namespace tovikdfu::devsim
