// Two copies of the companion program after one device: the in-use lock lets exactly one have
// it, and a holder that dies without closing anything leaves the device free for the next run.

#include <signal.h>

#include <fstream>
#include <random>
#include <thread>

#include "companion_fixture.h"
#include "support/image_builder.h"

namespace tovikdfu::testing {
namespace {

namespace fs = std::filesystem;

enum class Outcome { kUpgraded, kRefused, kOther };

// How one upgrade run ended: to its end, or refused at the open without touching the device.
Outcome Classify(int status, const std::string& log) {
  if (status == 0 && Contains(log, kOpened) && Contains(log, kUpgraded)) return Outcome::kUpgraded;
  if (status == 1 && Contains(log, kOccupied) && Contains(log, "\n2.Upgrade Fail\n") &&
      !Contains(log, "Checking Device Connections")) {
    return Outcome::kRefused;
  }
  return Outcome::kOther;
}

class ContentionCampaign : public CompanionCampaign {
 protected:
  void SetUp() override {
    CompanionCampaign::SetUp();
    // 64 KiB takes about 1.3 s to download at full speed: the holder keeps the device far
    // longer than the two copies take to start.
    ImageRecipe recipe;
    recipe.bodyBytes = 64 * 1024;
    const std::vector<std::uint8_t> image = BuildImage(recipe);
    const fs::path imageFile = dir_ / "image.bin";
    std::ofstream(imageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    ASSERT_NO_FATAL_FAILURE(PackCompanion(imageFile));
    ASSERT_NO_FATAL_FAILURE(StartDevice());
  }
};

TEST_F(ContentionCampaign, ExactlyOneOfTwoCopiesGetsTheDevice) {
  const int races = Repetitions(5, 200);
  // The second copy starts up to 300 ms after the first, so that it meets the holder at its
  // open, its check, the announcement or the download; the seed is printed for a rerun.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> secondAfterMs(0, 300);
  int firstWon = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int race = 0; race < races; ++race) {
    const int afterMs = race == 0 ? 0 : secondAfterMs(random);
    std::unique_ptr<ChildProcess> first = Upgrade();
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    std::unique_ptr<ChildProcess> second = Upgrade();
    const Outcome a = Classify(first->Wait(), first->output());
    const Outcome b = Classify(second->Wait(), second->output());
    const bool exactlyOne = (a == Outcome::kUpgraded && b == Outcome::kRefused) ||
                            (a == Outcome::kRefused && b == Outcome::kUpgraded);
    ASSERT_TRUE(exactlyOne) << "race " << race << ", second after " << afterMs << " ms (seed "
                            << seed << ")\n--- first:\n"
                            << first->output() << "--- second:\n"
                            << second->output();
    if (a == Outcome::kUpgraded) ++firstWon;
  }
  const double seconds = SecondsSince(start);
  std::printf(
      "[campaign] contention: %d races (seed %u), first copy won %d, second %d; %.1f s, "
      "%.2f races/s\n",
      races, seed, firstWon, races - firstWon, seconds, races / seconds);
}

TEST_F(ContentionCampaign, AHolderKilledMidUpgradeLeavesTheDeviceFree) {
  const int kills = Repetitions(3, 50);
  // Where in the download the holder dies; the seed is printed so that a failure can be rerun.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> killAfterMs(0, 800);
  ProcessFigures afterFirst;
  int tooLate = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int kill = 0; kill < kills;) {
    std::unique_ptr<ChildProcess> holder = Upgrade();
    ASSERT_TRUE(holder->WaitForOutput("6.Download Firmware program", std::chrono::seconds(20)))
        << "kill " << kill << ":\n"
        << holder->output();
    const int afterMs = killAfterMs(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    holder->Signal(SIGKILL);
    const int status = holder->Wait();
    if (Contains(holder->output(), "Upgrade Success")) {
      // This thread slept past the holder's end, as a busy machine may make it: no holder died
      // mid-upgrade, so the moment is drawn again.
      ASSERT_LT(++tooLate, kills) << "kills keep coming after the upgrade (seed " << seed << ")";
      continue;
    }
    ASSERT_EQ(status, 128 + SIGKILL);

    std::unique_ptr<ChildProcess> next = Upgrade();
    ASSERT_EQ(Classify(next->Wait(), next->output()), Outcome::kUpgraded)
        << "kill " << kill << " after " << afterMs << " ms (seed " << seed << "):\n"
        << next->output();
    if (kill == 0) afterFirst = DeviceServerFigures();
    ++kill;
  }
  const double seconds = SecondsSince(start);
  const ProcessFigures atEnd = DeviceServerFigures();
  std::printf(
      "[campaign] kills: %d holders killed and followed by a good upgrade (seed %u); "
      "%.1f s; tovikdfu-devsim after the first %s, at the end %s\n",
      kills, seed, seconds, FiguresText(afterFirst).c_str(), FiguresText(atEnd).c_str());
  // Every killed holder's connection was closed on the device's side too.
  EXPECT_EQ(atEnd.fds, afterFirst.fds);
}

}  // namespace
}  // namespace tovikdfu::testing
