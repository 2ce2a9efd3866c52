#pragma once

#include <mutex>
#include <string>

namespace tovikdfu {

// Why the last operation on a connection or channel, or the last listing, failed, in the
// system's or the backend's words. Writes, reads and listings may fail at the same time on
// different threads, so the text is guarded.
class FailureReason {
 public:
  void Set(std::string text) {
    const std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::string Get() const {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace tovikdfu
