#pragma once

#include <chrono>
#include <stop_token>

namespace tovikdfu {

// Waits `duration`, or less when `stop` is requested; false when it was.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

}  // namespace tovikdfu
