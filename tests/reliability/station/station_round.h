#pragma once

#include <cstdint>
#include <filesystem>

#include "round_plan.h"

namespace tovikdfu::reliability {

// What a round came to, for the campaign's summary.
struct RoundTally {
  int succeeded = 0;
  int failed = 0;
  int unplugged = 0;  // unplugged before their run had ended
  std::int64_t longestRunMs = 0;
};

// Plugs in the round's devices (and its impostors), runs the station over them with its record
// in `recordFile`, unplugs and replaces devices as the plan says while the station runs, and
// checks with gtest expectations every device's report, lines and record object against its
// plan. A round that does not end within a minute aborts the program, naming its seed.
RoundTally RunRound(const RoundPlan& plan, const std::filesystem::path& recordFile);

}  // namespace tovikdfu::reliability
