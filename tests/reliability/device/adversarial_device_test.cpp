// The adversarial-device campaign with seeded scripts: std::mt19937 scripts through the runs
// the fuzzer makes (scripted_device.h). Short mode: seeds 1 to 300. Long mode
// (TOVIKDFU_CAMPAIGN_LONG=1): seeds from 1 on until a million exchanges.
// TOVIKDFU_CAMPAIGN_SEED=N runs seed N alone, to look at a failure again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scripted_device.h"

namespace tovikdfu {
namespace {

using reliability::Ending;

// Only the exact value "1" turns long mode on; an unset variable or any other text leaves the
// short run.
bool LongMode() {
  const char* value = std::getenv("TOVIKDFU_CAMPAIGN_LONG");
  return value != nullptr && std::string(value) == "1";
}

TEST(AdversarialDevice, SeededScripts) {
  const bool longMode = LongMode();
  std::uint32_t first = 1;
  std::uint32_t runs = longMode ? UINT32_MAX : 300;
  // A given seed overrides both modes: one run, then the loop ends. Text that is not a number
  // makes std::stoul throw, which fails the test.
  if (const char* seed = std::getenv("TOVIKDFU_CAMPAIGN_SEED")) {
    first = static_cast<std::uint32_t>(std::stoul(seed));
    runs = 1;
  }
  constexpr long long kLongExchanges = 1'000'000;
  long long exchanges = 0;
  long long nextReport = 100'000;
  int done = 0, succeeded = 0, failed = 0, timedOut = 0, cut = 0, broken = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The unsigned difference counts the runs made, so it holds even when the seed wraps: from
  // 4294967295 with one run, the next seed is 0, the difference is 1, and the loop stops.
  for (std::uint32_t seed = first; seed - first < runs; ++seed) {
    // Checked between runs, so the last script finishes and the total may pass the limit.
    if (longMode && exchanges >= kLongExchanges) break;
    const reliability::RunOutcome outcome =
        reliability::RunScript(reliability::RandomScript(seed), "seed " + std::to_string(seed));
    ++done;
    exchanges += outcome.exchanges;
    // Each run has one ending, so succeeded, failed and cut add up to done; timedOut counts a part
    // of failed.
    succeeded += outcome.ending == Ending::kSuccess;
    failed += outcome.ending == Ending::kFailure;
    timedOut += outcome.timeOut;
    cut += outcome.ending == Ending::kCut;
    if (!outcome.broken.empty()) {
      ++broken;
      // Non-fatal, so later seeds still run.
      ADD_FAILURE() << "seed " << seed << " (again alone: TOVIKDFU_CAMPAIGN_SEED=" << seed
                    << "): " << outcome.broken;
    }
    if (longMode && exchanges >= nextReport) {
      std::fprintf(stderr, "  %lld exchanges, %d runs, %.0f s\n", exchanges, done, seconds());
      // Stepping from the mark, not from the count, keeps reports on round hundred thousands.
      nextReport += 100'000;
    }
  }
  const double took = seconds();
  std::printf(
      "adversarial device: %d runs, %lld exchanges in %.1f s (%.0f exchanges/s): %d succeeded, "
      "%d failed (%d on a time-out), %d cut in the restart wait; %d broke an invariant\n",
      done, exchanges, took, static_cast<double>(exchanges) / took, succeeded, failed, timedOut,
      cut, broken);
}

}  // namespace
}  // namespace tovikdfu
