// Upgrade after upgrade through the companion program, each a process of its own, against one
// tovikdfu-devsim: none may fail, and the device server must hold what it held after the first
// ten.

#include <cstdlib>

#include "companion_fixture.h"
#include "support/image_builder.h"

namespace tovikdfu::testing {
namespace {

class CompanionSoak : public CompanionCampaign {};

TEST_F(CompanionSoak, ConsecutiveUpgradesLeaveTheDeviceServerAsItWas) {
  ASSERT_NO_FATAL_FAILURE(PackCompanion(SampleImage("ed25519.bin")));
  ASSERT_NO_FATAL_FAILURE(StartDevice());
  const int upgrades = Repetitions(30, 1000);
  int failures = 0;
  std::string firstFailure;
  ProcessFigures atTen;
  const auto start = std::chrono::steady_clock::now();
  for (int upgrade = 1; upgrade <= upgrades; ++upgrade) {
    std::unique_ptr<ChildProcess> run = Upgrade();
    const int status = run->Wait();
    if (status != 0 || !Contains(run->output(), kOpened) || !Contains(run->output(), kUpgraded)) {
      if (failures++ == 0) {
        firstFailure = "upgrade " + std::to_string(upgrade) + ", status " + std::to_string(status) +
                       ":\n" + run->output();
      }
    }
    if (upgrade == 10) atTen = DeviceServerFigures();
  }
  const double seconds = SecondsSince(start);
  const ProcessFigures atEnd = DeviceServerFigures();
  std::printf(
      "[campaign] companion soak: %d upgrades, %d failed; %.1f s, %.2f upgrades/s; "
      "tovikdfu-devsim after 10 %s, at the end %s\n",
      upgrades, failures, seconds, upgrades / seconds, FiguresText(atTen).c_str(),
      FiguresText(atEnd).c_str());
  EXPECT_EQ(failures, 0) << firstFailure;
  EXPECT_EQ(atEnd.fds, atTen.fds);
  if (kMemoryFiguresComparable) {
    EXPECT_EQ(atEnd.mappings, atTen.mappings);
    EXPECT_LE(std::labs(atEnd.rssKiB - atTen.rssKiB), 1024);
  }
}

}  // namespace
}  // namespace tovikdfu::testing
