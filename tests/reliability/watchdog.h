#pragma once

// What every campaign does against a hang: a run that does not return within its bound ends the
// test program, saying which run it was, instead of leaving CTest waiting.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>

#include "transport/stoppable_sleep.h"

namespace tovikdfu::reliability {

// Aborts the process, naming `what`, unless destroyed within `limit`: a hang becomes a crash
// that says where, instead of a test run that never ends.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds limit)
      : thread_([what = std::move(what), limit](std::stop_token stop) {
          if (!SleepUnlessStopped(stop, limit)) return;
          std::fprintf(stderr, "HANG: %s has not returned within %lld ms\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::abort();
        }) {}

 private:
  std::jthread thread_;
};

}  // namespace tovikdfu::reliability
