#pragma once

#include <chrono>
#include <cstdint>

namespace tovikdfu {

// Milliseconds of a clock that never goes back and does not wrap.
inline std::int64_t MonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace tovikdfu
