#include "devsim/in_process_device.h"

#include <algorithm>
#include <chrono>

namespace tovikdfu::devsim {

InProcessDevice::InProcessDevice(InProcessBackend& backend, HidInterfaceInfo info,
                                 DeviceConfig config, RestartPlan restart)
    : backend_(backend), info_(info), restart_(std::move(restart)), model_(std::move(config)) {
  Attach(std::move(info));
}

InProcessDevice::~InProcessDevice() {
  for (Job& job : jobs_) job.thread.join();
  backend_.RemoveInterface(info_.path);
}

void InProcessDevice::Attach(HidInterfaceInfo info) {
  info_ = std::move(info);
  port_ = backend_.AddInterface(info_);
  port_->SetOutputHandler(
      [this](const Report& report, InProcessPort& port) { OnReport(report, port); });
}

void InProcessDevice::OnReport(const Report& report, InProcessPort& port) {
  Response response;
  bool restart = false;
  {
    const std::lock_guard lock(mutex_);
    if (restarting_) return;  // a restarting device answers nothing
    response = model_.Handle(report);
    restart = restarting_ = model_.restartRequested() || response.disconnect;
  }
  if (response.disconnect) {
    port.Disconnect();  // unplugged: gone at once, and for good
    Launch([this] { backend_.RemoveInterface(info_.path); });
    return;
  }
  const bool late = std::any_of(response.replies.begin(), response.replies.end(),
                                [](const Response::Reply& reply) { return reply.delayMs > 0; });
  if (late) {
    // Late replies go out from a thread of their own, as a slow device's would.
    std::shared_ptr<InProcessPort> target = port_;
    Launch([target, replies = response.replies] {
      for (const Response::Reply& reply : replies) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        target->SendInputReport(reply.report);
      }
    });
  } else {
    for (const Response::Reply& reply : response.replies) port.SendInputReport(reply.report);
  }
  if (restart) Launch([this] { Restart(); });
}

void InProcessDevice::Launch(std::function<void()> work) {
  // Until it is joined, a thread that has ended keeps its stack: a device restarted upgrade
  // after upgrade would otherwise hold one per upgrade.
  std::erase_if(jobs_, [](Job& job) {
    if (!job.done->load()) return false;
    job.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), done] {
    work();
    *done = true;
  });
  jobs_.push_back({std::move(thread), std::move(done)});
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
