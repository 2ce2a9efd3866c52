#pragma once

// A backend in front of another that counts the listings made through it, so that a test waits
// for a station's looks at the bus as events, instead of sleeping through what should be a few
// of them: on a busy machine a looking thread may not look for a long while, and a check that
// "nothing happened at the next looks" then proves nothing, while one that needs a look fails.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "transport/hid_backend.h"

namespace tovikdfu::testing {

// Threads: as the backend it fronts.
class CountedLooks : public HidBackend {
 public:
  explicit CountedLooks(HidBackend& inner) : inner_(inner) {}

  // From now on only the listings made on the calling thread count: a watching station's looks,
  // not its device runs' listings, which come from threads of their own. Until then every
  // listing counts, which are all looks while no run goes.
  void CountOnlyThisThread() {
    const std::lock_guard lock(mutex_);
    looker_ = std::this_thread::get_id();
  }

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId,
                                          std::uint16_t productId) override {
    {
      const std::lock_guard lock(mutex_);
      if (looker_ == std::thread::id() || looker_ == std::this_thread::get_id()) {
        ++begun_;
        changed_.notify_all();
      }
    }
    return inner_.Enumerate(vendorId, productId);
  }
  HidOpenResult Open(const std::string& path) override { return inner_.Open(path); }
  std::string ListingFailure() const override { return inner_.ListingFailure(); }

  // How many counted listings have begun so far.
  int Begun() const {
    const std::lock_guard lock(mutex_);
    return begun_;
  }
  // Waits until `looks` whole looks have been made after the call: a look lists first and looks
  // follow one another, so a look has ended, with all it told and started, once the next one has
  // begun. False when they have not within `limit`.
  bool WaitForLooks(int looks, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    const int target = begun_ + looks + 1;
    return changed_.wait_for(lock, limit, [&] { return begun_ >= target; });
  }

 private:
  HidBackend& inner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id looker_;
  int begun_ = 0;
};

}  // namespace tovikdfu::testing
