#include "devsim/plug_timeline.h"

#include <chrono>
#include <exception>
#include <iostream>

#include "transport/stoppable_sleep.h"

namespace tovikdfu::devsim {

PlugTimeline::PlugTimeline(PlugSchedule schedule, Plug plug)
    : schedule_(schedule), plug_(std::move(plug)) {
  // A device due at once is there before the program says it serves its devices.
  const bool arrived = schedule_.arriveAfterMs <= 0;
  if (arrived) plug_.in();
  if (arrived && schedule_.stayMs <= 0) return;  // nothing more will happen to it
  thread_ = std::jthread([this, arrived](std::stop_token stop) { Run(stop, arrived); });
}

void PlugTimeline::Run(std::stop_token stop, bool arrived) {
  using std::chrono::milliseconds;
  if (!arrived) {
    if (!SleepUnlessStopped(stop, milliseconds(schedule_.arriveAfterMs))) return;
    PlugIn();
  }
  while (schedule_.stayMs > 0) {
    if (!SleepUnlessStopped(stop, milliseconds(schedule_.stayMs))) return;
    plug_.out();
    if (schedule_.replugMs <= 0 ||
        !SleepUnlessStopped(stop, milliseconds(schedule_.replugMs))) {
      return;
    }
    PlugIn();
  }
}

void PlugTimeline::PlugIn() {
  try {
    plug_.in();
  } catch (const std::exception& error) {
    std::cerr << "tovikdfu-devsim: " << error.what() << "\n";
  }
}

}  // namespace tovikdfu::devsim
