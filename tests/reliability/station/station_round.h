#pragma once

#include <cstdint>
#include <filesystem>

#include "round_plan.h"

namespace tovikdfu::reliability {

// What a round came to, for the campaign's summary.
struct RoundTally {
  int succeeded = 0;
  int failed = 0;
  int unconfirmed = 0;  // twins back with the image, their return unproven
  int unplugged = 0;  // attempts during which their device was unplugged
  std::int64_t longestRunMs = 0;
};

// Plugs in the round's devices (and its impostors), watches them with a station that upgrades on
// plug-in, its record in `recordFile`, unplugs, plugs back and replaces devices as the plan says
// while the station runs, and checks with gtest expectations that every plugging had exactly one
// attempt, that twins never ran side by side, and every attempt's report, lines and record
// object against its plan. A round that does not end within a minute aborts the program, naming its seed.
RoundTally RunRound(const RoundPlan& plan, const std::filesystem::path& recordFile);

}  // namespace tovikdfu::reliability
