// The rate and time left that a station shows for a device's download.

#include "station/download_estimate.h"

#include <gtest/gtest.h>

namespace tovikdfu {
namespace {

constexpr std::int64_t kImage = 90'000;  // bytes: one progress point of the download is 1000

TEST(DownloadEstimate, CountsFromTheDownloadStepAndStandsOnceTheBytesAreOut) {
  DownloadEstimate estimate(kImage, "Download Firmware program");
  estimate.ProgressShown(4, 0);  // the steps before the download move the figure too
  estimate.StepShown("Start device firmware upgrade", 100);
  EXPECT_EQ(estimate.Rate(500), 0);
  EXPECT_FALSE(estimate.SecondsLeft(500));

  estimate.StepShown("Download Firmware program", 1000);
  estimate.ProgressShown(34, 2000);  // 30 points: 30 000 bytes in 1 s
  EXPECT_TRUE(estimate.downloading());
  EXPECT_DOUBLE_EQ(estimate.Rate(2000), 30'000);
  EXPECT_DOUBLE_EQ(*estimate.SecondsLeft(2000), 2.0);
  EXPECT_DOUBLE_EQ(estimate.Rate(4000), 10'000);  // a stall shows as a falling rate

  estimate.ProgressShown(94, 4000);  // all 90 000 bytes in 3 s
  EXPECT_FALSE(estimate.downloading());
  // The restart wait starts the figure again from 0; the download's rate stands.
  estimate.StepShown("Wait for device initialization ...", 5000);
  estimate.ProgressShown(0, 5000);
  estimate.ProgressShown(50, 9000);
  EXPECT_DOUBLE_EQ(estimate.Rate(9000), 30'000);
  EXPECT_FALSE(estimate.SecondsLeft(9000));
}

TEST(DownloadEstimate, AFailedDownloadKeepsTheRateItHadWhenTheRunEnded) {
  DownloadEstimate estimate(kImage, "Download Firmware program");
  estimate.StepShown("Download Firmware program", 0);
  estimate.ProgressShown(10, 1000);
  estimate.Ended(2000);
  EXPECT_FALSE(estimate.downloading());
  EXPECT_DOUBLE_EQ(estimate.Rate(2000), 5'000);
  EXPECT_DOUBLE_EQ(estimate.Rate(60'000), 5'000);
  EXPECT_FALSE(estimate.SecondsLeft(2000));
}

// The figures as the table and the station window write them.
TEST(DownloadEstimate, RateAndTimeLeftTexts) {
  EXPECT_EQ(RateText(12.5 * 1024), "12.5 KiB/s");
  EXPECT_EQ(RateText(0), "0.0 KiB/s");
  EXPECT_EQ(TimeLeftText(0.4), "0:00");
  EXPECT_EQ(TimeLeftText(59.5), "1:00");
  EXPECT_EQ(TimeLeftText(754), "12:34");
}

}  // namespace
}  // namespace tovikdfu
