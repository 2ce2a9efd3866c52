// Twins (dongles sharing a serial number, with no location) in a station: never run side by
// side, and a return that their identity cannot prove is never a success.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "station/station_fixture.h"
#include "station/station_record.h"
#include "station/station_run.h"

namespace tovikdfu {
namespace {

using namespace std::chrono_literals;

class StationTwinsTest : public StationFixture {
 protected:
  CollectingObserver observer_;
};

// Two twins at once, one never back from its restart: it fails, and the other, whose return
// cannot be told from its twin's, is unconfirmed; neither is a success, nor do their runs
// overlap.
TEST_F(StationTwinsTest, TwinsRunOneAfterTheOtherAndNeitherIsASuccess) {
  const RestartPlan neverBack = NeverBack();
  RestartPlan newPath;
  newPath.newPath = testing::DongleInterface("&mi_02", "st-twin-b-back", "", "").path;
  Add({"twin-a", "TWIN", "", {}, neverBack});
  Add({"twin-b", "TWIN", "", {}, newPath});
  Add({"placed", "SN0009", "2-1", {}, {}});
  bool overlapped = false;
  std::atomic<int> twinsRunning = 0;
  observer_.onLine = [&](int device, const std::string& line) {
    if (device == 2) return;
    if (line.find("Open USB Device") != std::string::npos && ++twinsRunning > 1) overlapped = true;
    if (line.find("Upgrade Fail") != std::string::npos || line.find("Upgrade Success") != std::string::npos) {
      --twinsRunning;
    }
  };
  StationRecord record(recordFile_, image_);
  StationRun station(backend_, image_, settings_, texts_, {}, observer_, &record);
  const std::vector<DeviceRunReport> reports = station.Run(Listed(), {});

  ASSERT_EQ(reports.size(), 3u);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(reports[0].result, DeviceResult::kFailed);
  EXPECT_TRUE(Holds(reports[0].log, "Timeout failure!"));
  EXPECT_EQ(reports[1].result, DeviceResult::kUnconfirmed);
  EXPECT_TRUE(Holds(reports[1].log, "cannot be told from its twins"));
  EXPECT_TRUE(Holds(reports[1].log, "Upgrade Fail"));
  EXPECT_EQ(reports[2].result, DeviceResult::kSuccess);
  std::vector<std::string> recorded;
  for (const nlohmann::json& object : RecordObjects()) {
    recorded.push_back(object["result"]);
    // What kept it from a success is recorded with it.
    if (object["result"] == "unconfirmed") {
      EXPECT_EQ(object["failed_step"], "Wait for device initialization ...");
    }
  }
  std::ranges::sort(recorded);
  EXPECT_EQ(recorded, (std::vector<std::string>{"failed", "success", "unconfirmed"}));
}

// A twin that never left its own path is not the restarted device back, even when it already
// runs the image's version: the wait neither asks it nor ends on it, and the device that never
// came back fails with the wait's time-out instead of passing for a return it did not make.
TEST_F(StationTwinsTest, ATwinStillAtItsOwnPathIsNotTakenForTheReturn) {
  const RestartPlan neverBack = NeverBack();
  const DeviceConfig atImage = AtTheImagesVersion();
  Add({"twin-away", "TWIN", "", {}, neverBack});
  Add({"twin-current", "TWIN", "", atImage, {}});
  StationRecord record(recordFile_, image_);
  StationRun station(backend_, image_, settings_, texts_, {0, true}, observer_, &record);
  const std::vector<DeviceRunReport> reports = station.Run(Listed(), {});

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].result, DeviceResult::kFailed);
  EXPECT_TRUE(Holds(reports[0].log, "Timeout failure!"));
  EXPECT_FALSE(Holds(reports[0].log, "cannot be told from its twins"));
  EXPECT_EQ(reports[1].result, DeviceResult::kCurrent);
}

// A run keeps to the device it was given: one unplugged while it waited for a slot fails,
// without upgrading another device in its place.
TEST_F(StationTwinsTest, ADeviceGoneBeforeItsTurnIsNotReplacedByAnother) {
  Add({"first", "", "", {}, {}});
  Add({"second", "", "", {}, {}});
  const std::vector<DeviceEntry> listed = Listed();
  observer_.onLine = [&](int device, const std::string& line) {
    if (device == 0 && line.find("Download Firmware program") != std::string::npos) {
      devices_[1].reset();
    }
  };
  StationRecord record(recordFile_, image_);
  StationRun station(backend_, image_, settings_, texts_, {1, false}, observer_, &record);
  const std::vector<DeviceRunReport> reports = station.Run(listed, {});

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].result, DeviceResult::kSuccess);
  EXPECT_EQ(devices_[0]->ReceivedImage(), image_.data);
  EXPECT_EQ(reports[1].bytes, 0);
}

}  // namespace
}  // namespace tovikdfu
