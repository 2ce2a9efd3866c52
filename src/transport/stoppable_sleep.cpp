#include "transport/stoppable_sleep.h"

#include <condition_variable>
#include <mutex>

namespace tovikdfu {

bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration) {
  // Nothing notifies this variable: only the stop request, through the token, ends the wait
  // before its time.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tovikdfu
