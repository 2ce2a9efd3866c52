#include "devsim/in_process_device.h"

#include <string>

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
  lateSender_ = std::jthread([this](std::stop_token stop) { SendLateReplies(stop); });
}

InProcessDevice::~InProcessDevice() {
  {
    const std::unique_lock stopServing(reachable_->mutex);
    reachable_->serving = false;
  }
  model_.Stop();
  lateSender_.request_stop();
  lateSender_.join();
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
  auto due = std::chrono::steady_clock::now();
  bool queued = false;
  for (const Response::Reply& reply : response.replies) {
    if (reply.delayMs <= 0 && !queued) {
      port->SendInputReport(reply.report);
      continue;
    }
    // Each reply its delay after the one before, as a slow device sends them.
    due += std::chrono::milliseconds(reply.delayMs);
    const std::lock_guard lock(lateMutex_);
    late_.emplace(due, LateReply{port, reply.report});
    queued = true;
  }
  if (queued) lateQueued_.notify_all();
}

void InProcessDevice::SendLateReplies(std::stop_token stop) {
  std::unique_lock lock(lateMutex_);
  while (!stop.stop_requested()) {
    if (late_.empty()) {
      lateQueued_.wait(lock, stop, [this] { return !late_.empty(); });
      continue;
    }
    const auto first = late_.begin();
    const auto due = first->first;
    if (std::chrono::steady_clock::now() < due) {
      // Woken early by a reply due sooner, queued meanwhile.
      lateQueued_.wait_until(lock, stop, due, [&] { return late_.begin()->first < due; });
      continue;
    }
    const LateReply reply = std::move(first->second);
    late_.erase(first);
    lock.unlock();
    reply.port->SendInputReport(reply.report);
    lock.lock();
  }
}

}  // namespace tovikdfu::devsim
