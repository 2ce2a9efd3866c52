// A device's download rate and time left as told from its steps and progress figure.

#include "station/transfer_estimate.h"

#include <gtest/gtest.h>

#include "protocol/device_operations.h"

namespace tovikdfu {
namespace {

constexpr std::int64_t kImageBytes = 9000;

// The figure after `bytes` of the image, the download having begun at `start` percent.
int FigureAfter(std::int64_t bytes, int start) {
  return start + static_cast<int>(bytes * kDownloadProgressPoints / kImageBytes);
}

TEST(TransferEstimate, NoRateBeforeTheDownloadNorTimeLeftOutsideIt) {
  TransferEstimate estimate(kImageBytes);
  estimate.StepBegun(false, 0);
  estimate.Progress(5, 100);
  EXPECT_EQ(estimate.BytesPerSecond(200), 0);
  EXPECT_FALSE(estimate.SecondsLeft(200));
  EXPECT_EQ(estimate.percent(), 5);
}

TEST(TransferEstimate, RateAndTimeLeftDuringTheDownloadStandOnceItEnds) {
  struct Case {
    const char* name;
    std::int64_t sentBytes;  // after one second of download
    double rate;
    double secondsLeft;
  };
  for (const Case& c : {Case{"a third", 3000, 3000, 2}, Case{"half", 4500, 4500, 1},
                        Case{"a tenth", 900, 900, 9}}) {
    SCOPED_TRACE(c.name);
    TransferEstimate estimate(kImageBytes);
    estimate.Progress(5, 0);
    estimate.StepBegun(true, 1000);
    estimate.Progress(FigureAfter(c.sentBytes, 5), 2000);
    EXPECT_TRUE(estimate.downloading());
    EXPECT_NEAR(estimate.BytesPerSecond(2000), c.rate, 1);
    ASSERT_TRUE(estimate.SecondsLeft(2000));
    EXPECT_NEAR(*estimate.SecondsLeft(2000), c.secondsLeft, 0.01);
    // The next step ends the download: the rate stands as it was, with no time left shown.
    estimate.StepBegun(false, 2000);
    EXPECT_FALSE(estimate.downloading());
    EXPECT_NEAR(estimate.BytesPerSecond(60000), c.rate, 1);
    EXPECT_FALSE(estimate.SecondsLeft(60000));
  }
}

TEST(TransferEstimate, TheLastBytesEndTheDownloadAndAnEndedRunKeepsItsRate) {
  TransferEstimate whole(kImageBytes);
  whole.StepBegun(true, 0);
  whole.Progress(kDownloadProgressPoints, 3000);
  EXPECT_FALSE(whole.downloading());
  EXPECT_NEAR(whole.BytesPerSecond(10000), 3000, 1);

  TransferEstimate stopped(kImageBytes);
  stopped.StepBegun(true, 0);
  stopped.Progress(FigureAfter(1800, 0), 1000);
  stopped.Ended(1000);
  EXPECT_FALSE(stopped.downloading());
  EXPECT_NEAR(stopped.BytesPerSecond(5000), 1800, 1);
}

TEST(TransferEstimate, Texts) {
  EXPECT_EQ(RateText(12.5 * 1024), "12.5 KiB/s");
  EXPECT_EQ(TimeLeftText(0.4), "0:00");
  EXPECT_EQ(TimeLeftText(59.5), "1:00");
  EXPECT_EQ(TimeLeftText(754), "12:34");
}

}  // namespace
}  // namespace tovikdfu
