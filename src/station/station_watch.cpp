// The watch: devices run as they appear, and only once for each time they are plugged in.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "station/attempt_claims.h"
#include "station/station_run.h"

namespace tovikdfu {
namespace {

// One device attempt of the watch, from its start until its device has been seen unplugged.
struct Attempt {
  DeviceEntry device;
  std::atomic<bool> finished{false};
  DeviceResult result = DeviceResult::kFailed;  // written before `finished`, read after it
  std::jthread thread;
};

bool Claimed(const std::list<Attempt>& attempts, const DeviceEntry& present) {
  return std::any_of(attempts.begin(), attempts.end(), [&](const Attempt& attempt) {
    return attempt.finished ? FinishedAttemptClaims(attempt.device, present)
                            : RunningAttemptClaims(attempt.device, present);
  });
}

}  // namespace

ResultCounts StationRun::Watch(std::stop_token stop, std::chrono::milliseconds lookEvery) {
  options_.skipCurrent = true;
  ResultCounts counts;
  // A list: each attempt's thread holds on to its own element while others come and go.
  std::list<Attempt> attempts;
  Slots slots(SlotCount(Slots::max()));
  int nextIndex = 0;
  std::mutex lookMutex;
  std::condition_variable_any lookAgain;
  while (!stop.stop_requested()) {
    DeviceList list;
    list.ApplySettings(settings_);
    list.RefreshDeviceList(backend_);
    const std::vector<DeviceEntry>& present = list.entries();

    // A finished attempt is counted once, and forgotten once its device is gone.
    for (auto attempt = attempts.begin(); attempt != attempts.end();) {
      const bool finished = attempt->finished;
      if (finished && attempt->thread.joinable()) {
        attempt->thread.join();
        counts.Add(attempt->result);
      }
      const bool plugged = std::any_of(present.begin(), present.end(), [&](const DeviceEntry& d) {
        return FinishedAttemptClaims(attempt->device, d);
      });
      attempt = finished && !plugged ? attempts.erase(attempt) : std::next(attempt);
    }

    for (std::size_t i = 0; i < present.size(); ++i) {
      if (Claimed(attempts, present[i])) continue;
      Attempt& attempt = attempts.emplace_back();
      attempt.device = present[i];
      const int index = nextIndex++;
      const bool ambiguous = IdentityAmbiguous(present, i);
      observer_.DeviceAdded(index, attempt.device, ambiguous);
      attempt.thread = std::jthread([this, &attempt, &slots, index, ambiguous, stop] {
        attempt.result = RunInSlot(index, attempt.device, ambiguous, slots, stop).result;
        attempt.finished = true;
      });
    }

    std::unique_lock lock(lookMutex);
    lookAgain.wait_for(lock, stop, lookEvery, [] { return false; });
  }
  for (Attempt& attempt : attempts) {
    if (!attempt.thread.joinable()) continue;
    attempt.thread.join();
    counts.Add(attempt.result);
  }
  return counts;
}

}  // namespace tovikdfu
