// Campaign 7, the station: rounds of eight in-process devices upgraded side by side by a watching
// station, each with a fault plan of its own or none, some unplugged at a random moment or
// unplugged and plugged back during their run, every third round with impostors at the image's
// version on the bus, every fourth with twins, every fifth with a twin plugged in during a
// device's run (round_plan.h). Short mode: seeds 1 to 4, 1 and 2 under a sanitizer. Long mode
// (TOVIKDFU_CAMPAIGN_LONG=1): seeds 1 to 200. TOVIKDFU_CAMPAIGN_SEED=N runs the round of seed N
// alone, to look at a failure again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reliability/processes/campaign.h"
#include "station_round.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;
using reliability::RoundTally;

int FailedParts() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

TEST(StationCampaign, EveryDeviceEndsAsItsPlanDemands) {
  std::uint32_t first = 1;
  std::uint32_t rounds = static_cast<std::uint32_t>(
      testing::Repetitions(testing::kSanitizedBuild ? 2 : 4, 200));
  if (const char* seed = std::getenv("TOVIKDFU_CAMPAIGN_SEED")) {
    first = static_cast<std::uint32_t>(std::stoul(seed));
    rounds = 1;
  }
  RoundTally total;
  int broken = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (std::uint32_t seed = first; seed - first < rounds; ++seed) {
    const fs::path record = fs::path(::testing::TempDir()) /
                            ("station-campaign-" + std::to_string(::getpid()) + "-" +
                             std::to_string(seed) + ".jsonl");
    fs::remove(record);
    const int failedBefore = FailedParts();
    RoundTally tally;
    {
      SCOPED_TRACE("round of seed " + std::to_string(seed));
      tally = reliability::RunRound(reliability::DrawRound(seed), record);
    }
    if (FailedParts() > failedBefore) {
      ++broken;
      ADD_FAILURE() << "the round of seed " << seed
                    << " broke an invariant (again alone: TOVIKDFU_CAMPAIGN_SEED=" << seed
                    << "); its record is kept in " << record;
    } else {
      fs::remove(record);
    }
    total.succeeded += tally.succeeded;
    total.failed += tally.failed;
    total.unconfirmed += tally.unconfirmed;
    total.unplugged += tally.unplugged;
    total.longestRunMs = std::max(total.longestRunMs, tally.longestRunMs);
    if (testing::LongCampaign() && (seed - first + 1) % 25 == 0) {
      std::fprintf(stderr, "  %u rounds, %.0f s\n", seed - first + 1, seconds());
    }
  }
  std::printf(
      "station campaign: %u rounds, %d device attempts in %.1f s: %d succeeded, %d failed, %d "
      "unconfirmed, %d unplugged before their run ended; longest run %lld ms; %d rounds broke an "
      "invariant\n",
      rounds, total.succeeded + total.failed + total.unconfirmed, seconds(), total.succeeded,
      total.failed, total.unconfirmed, total.unplugged, static_cast<long long>(total.longestRunMs), broken);
}

}  // namespace
}  // namespace tovikdfu
