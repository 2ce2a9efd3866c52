#pragma once

// When an emulated device is plugged in and out: it arrives some time after the start, and may
// be unplugged after a while and plugged back in later, again and again, as a person at a
// production line does with dongles.

#include <functional>
#include <stop_token>
#include <thread>

namespace tovikdfu::devsim {

struct PlugSchedule {
  int arriveAfterMs = 0;  // from the timeline's start
  int stayMs = 0;         // how long it stays plugged in each time; 0: for good
  int replugMs = 0;       // how long it stays away each time; 0: for good
};

// Plugs one device in and out on a thread of its own as its schedule says, until destroyed.
// A device due at once is plugged in by the constructor, which lets a failure to do so through
// (std::exception); later failures to plug it in are written to stderr, and the schedule goes on.
// Threads: the callbacks run one at a time, on the timeline's thread but for that first one.
// The destructor returns as soon as a callback under way has returned, never waiting out a
// pause, and no callback runs after it.
class PlugTimeline {
 public:
  struct Plug {
    std::function<void()> in;
    std::function<void()> out;
  };

  PlugTimeline(PlugSchedule schedule, Plug plug);
  PlugTimeline(const PlugTimeline&) = delete;
  PlugTimeline& operator=(const PlugTimeline&) = delete;

 private:
  void Run(std::stop_token stop, bool arrived);
  void PlugIn();

  PlugSchedule schedule_;
  Plug plug_;
  std::jthread thread_;  // last: it is stopped and joined before the members it uses go
};

}  // namespace tovikdfu::devsim
