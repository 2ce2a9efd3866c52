// Many devices upgraded side by side: each keeps its own result, lines and record object.

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "station/station_record.h"
#include "station/station_fixture.h"

namespace tovikdfu {
namespace {

using StationRunTest = StationFixture;

// Eight devices, two with faults of their own: the others are not held up or changed by them.
// The healthy ones restart at about the same moment and come back under new paths, each to be
// found again by its own identity.
TEST_F(StationRunTest, FaultyDevicesFailAloneAndEveryAttemptIsRecorded) {
  struct Case {
    DevicePlan plan;
    DeviceResult result;
    std::string failedStep;  // empty: none
    std::string reasonHolds;
  };
  const auto healthy = [](int n) {
    RestartPlan newPath;
    newPath.newPath = testing::DongleInterface("&mi_02", "st-ok-back" + std::to_string(n), "", "").path;
    return Case{{"ok" + std::to_string(n), "SN000" + std::to_string(n), "1-1." + std::to_string(n),
                 {}, newPath},
                DeviceResult::kSuccess, "", ""};
  };
  DeviceConfig noAck;
  noAck.faults = {{CMD_DATA, 3, Fault::kNoReply}};
  const RestartPlan neverBack = NeverBack();
  const std::vector<Case> cases = {
      healthy(1), healthy(2),
      {{"no-ack", "SN0003", "1-1.3", noAck, {}}, DeviceResult::kFailed, "Download Firmware program",
       "Download"},
      healthy(4), healthy(5),
      {{"never-back", "SN0006", "1-1.6", {}, neverBack}, DeviceResult::kFailed,
       "Wait for device initialization ...", "Timeout failure!"},
      healthy(7), healthy(8),
  };
  for (const Case& c : cases) Add(c.plan);
  const std::vector<DeviceEntry> listed = Listed();
  ASSERT_EQ(listed.size(), cases.size());

  StationRecord record(recordFile_, image_);
  CollectingObserver observer;
  StationRun station(backend_, image_, settings_, texts_, {}, observer, &record);
  const auto stationStart = std::chrono::system_clock::now();
  const std::vector<DeviceRunReport> reports = station.Run(listed, {});

  ASSERT_EQ(reports.size(), cases.size());
  const std::vector<nlohmann::json> objects = RecordObjects();
  ASSERT_EQ(objects.size(), cases.size());
  std::set<std::string> recordedSerials;
  for (const nlohmann::json& object : objects) recordedSerials.insert(object["serial_number"]);
  EXPECT_EQ(recordedSerials.size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.plan.name);
    const DeviceRunReport& report = reports[i];
    EXPECT_EQ(report.device.identity.serialNumber, c.plan.serial);
    EXPECT_EQ(report.result, c.result);
    EXPECT_EQ(report.failedStep, c.failedStep);
    EXPECT_NE(report.reason.find(c.reasonHolds), std::string::npos) << report.reason;
    // The lines a front end was shown are the device's own, and end in its own outcome.
    const std::vector<std::string> lines = observer.Lines(static_cast<int>(i));
    EXPECT_EQ(lines, report.log);
    EXPECT_TRUE(Holds(lines, c.result == DeviceResult::kSuccess ? "Upgrade Success" : "Upgrade Fail"));
    EXPECT_FALSE(Holds(lines, c.result == DeviceResult::kSuccess ? "Upgrade Fail" : "Upgrade Success"));
    if (c.result == DeviceResult::kSuccess) {
      EXPECT_TRUE(devices_[i]->ReceivedImage() == image_.data);
      EXPECT_EQ(report.bytes, image_.codeSize);
      // Not held up by the device that never comes back: waiting for that wait's end would take
      // the whole of RESTART_WAIT_MS after the station's start, however fast the machine.
      EXPECT_LT(report.ended - stationStart, std::chrono::milliseconds(RESTART_WAIT_MS));
    }

    const auto object = std::find_if(objects.begin(), objects.end(), [&](const nlohmann::json& o) {
      return o["serial_number"] == c.plan.serial;
    });
    ASSERT_NE(object, objects.end());
    EXPECT_EQ((*object)["result"], DeviceResultName(c.result));
    EXPECT_EQ((*object)["location"], c.plan.location);
    EXPECT_EQ((*object)["path"], report.device.path);
    EXPECT_EQ((*object)["product"], "Dongle");
    EXPECT_EQ((*object)["log"], report.log);
    EXPECT_TRUE((*object)["versions_before"].is_null());
    EXPECT_EQ((*object)["failed_step"].is_null(), c.result == DeviceResult::kSuccess);
    EXPECT_EQ((*object)["reason"].is_null(), c.result == DeviceResult::kSuccess);
  }
}

TEST_F(StationRunTest, SkipCurrentLeavesDevicesAtTheImageVersion) {
  const DeviceConfig atImage = AtTheImagesVersion();
  DeviceConfig older;
  older.appVersion = {2, 1, 2, 0x40};
  Add({"current", "SN0101", "2-1.1", atImage, {}});
  Add({"older", "SN0102", "2-1.2", older, {}});

  StationRecord record(recordFile_, image_);
  CollectingObserver observer;
  StationRun station(backend_, image_, settings_, texts_, {0, true}, observer, &record);
  const std::vector<DeviceRunReport> reports = station.Run(Listed(), {});

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].result, DeviceResult::kCurrent);
  EXPECT_TRUE(devices_[0]->ReceivedImage().empty());
  EXPECT_FALSE(Holds(reports[0].log, "Download Firmware program"));
  EXPECT_EQ(reports[1].result, DeviceResult::kSuccess);
  EXPECT_TRUE(devices_[1]->ReceivedImage() == image_.data);

  const std::vector<nlohmann::json> objects = RecordObjects();
  ASSERT_EQ(objects.size(), 2u);
  for (const nlohmann::json& object : objects) {
    const bool current = object["serial_number"] == "SN0101";
    SCOPED_TRACE(object.dump());
    EXPECT_EQ(object["result"], current ? "current" : "success");
    EXPECT_EQ(object["versions_before"]["app"],
              current ? "0x0201000300000044" : "0x0201000200000040");
    EXPECT_EQ(object["versions_before"]["controller"], "0x0100000000000001");
    EXPECT_EQ(object["bytes"], current ? 0 : image_.codeSize);
    EXPECT_TRUE(object["reason"].is_null());
  }
}

// --jobs: never more devices at work than allowed, and no fewer while others wait.
TEST_F(StationRunTest, JobsLimitHowManyRunAtOnce) {
  for (int n = 1; n <= 5; ++n) {
    Add({"jobs" + std::to_string(n), "SN040" + std::to_string(n), "6-1." + std::to_string(n), {}, {}});
  }
  // Counts the devices between their first line and their end. The first device to begin waits
  // at its first line until a second has begun, as one must with room for two: the overlap never
  // rests on the second thread getting going before the first run has ended.
  class ConcurrencyObserver : public StationObserver {
   public:
    void DeviceLine(int device, const std::vector<StyledPiece>&) override {
      std::unique_lock lock(mutex_);
      if (!started_.insert(device).second) return;
      most_ = std::max(most_, ++active_);
      secondBegun_.notify_all();
      if (started_.size() == 1) {
        secondBegun_.wait_for(lock, std::chrono::seconds(20), [&] { return active_ >= 2; });
      }
    }
    void DeviceProgress(int, int) override {}
    void DeviceFinished(int, const DeviceRunReport&, RecordWrite) override {
      const std::lock_guard lock(mutex_);
      --active_;
    }
    std::mutex mutex_;
    std::condition_variable secondBegun_;
    std::set<int> started_;
    int active_ = 0;
    int most_ = 0;
  } observer;
  StationRun station(backend_, image_, settings_, texts_, {2, false}, observer);
  for (const DeviceRunReport& report : station.Run(Listed(), {})) {
    EXPECT_EQ(report.result, DeviceResult::kSuccess);
  }
  EXPECT_EQ(observer.most_, 2);
}

// A stop reaches every device at its next checkpoint, also the ones waiting for a slot.
TEST_F(StationRunTest, StopEndsEveryRunWithItsStopLines) {
  // Never back from a restart: a run alongside the first to reach its download cannot have
  // ended by the stop, whatever the threads' pace, since its restart wait alone lasts
  // RESTART_WAIT_MS.
  const RestartPlan neverBack = NeverBack();
  for (int n = 1; n <= 4; ++n) {
    Add({"stop" + std::to_string(n),
         "SN020" + std::to_string(n),
         "3-1." + std::to_string(n),
         {},
         neverBack});
  }
  StationRecord record(recordFile_, image_);
  CollectingObserver observer;
  std::stop_source stop;
  observer.onLine = [&](int, const std::string& line) {
    if (line.find("Download Firmware program") != std::string::npos) stop.request_stop();
  };
  StationRun station(backend_, image_, settings_, texts_, {2, false}, observer, &record);
  const std::vector<DeviceRunReport> reports = station.Run(Listed(), stop.get_token());

  ASSERT_EQ(reports.size(), 4u);
  for (const DeviceRunReport& report : reports) {
    SCOPED_TRACE(report.device.identity.serialNumber);
    EXPECT_EQ(report.result, DeviceResult::kStopped);
    EXPECT_TRUE(Holds(report.log, "Stop Upgrade"));
    EXPECT_FALSE(Holds(report.log, "Upgrade Success"));
  }
  const std::vector<nlohmann::json> objects = RecordObjects();
  ASSERT_EQ(objects.size(), 4u);
  for (const nlohmann::json& object : objects) EXPECT_EQ(object["result"], "stopped");
}

// Devices sharing a serial number without a location cannot be told apart after a restart:
// their logs say so, and their returns stay unconfirmed; a device with a location, or a serial
// number of its own, is not named and succeeds.
TEST_F(StationRunTest, SharedSerialWithoutLocationIsAmbiguous) {
  Add({"twin-a", "TWIN", "", {}, {}});
  Add({"twin-b", "TWIN", "", {}, {}});
  Add({"placed", "TWIN", "4-1.1", {}, {}});
  Add({"single", "SN0301", "", {}, {}});
  const std::vector<DeviceEntry> listed = Listed();
  ASSERT_EQ(listed.size(), 4u);
  const bool expected[] = {true, true, false, false};

  StationRecord record(recordFile_, image_);
  CollectingObserver observer;
  StationRun station(backend_, image_, settings_, texts_, {}, observer, &record);
  const std::vector<DeviceRunReport> reports = station.Run(listed, {});
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].identityAmbiguous, expected[i]);
    EXPECT_EQ(Holds(reports[i].log, "Identity ambiguous"), expected[i]);
    EXPECT_EQ(reports[i].result, expected[i] ? DeviceResult::kUnconfirmed : DeviceResult::kSuccess);
  }
}

TEST(StationRecordLine, KeysInOrderAndNullsWhereNothingWasRead) {
  FirmwareImage image = testing::MakeFirmware(2000);
  DeviceRunReport report;
  report.device.path = "p";
  report.device.identity = {"SN1", "1-2"};
  report.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  report.ended = report.started + std::chrono::milliseconds(2000);
  report.durationMs = 2000;
  report.bytes = 2000;
  report.result = DeviceResult::kSuccess;
  const nlohmann::ordered_json object = nlohmann::ordered_json::parse(RecordLine(report, image));
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"started", "ended", "serial_number", "location", "path",
                                            "product", "versions_before", "image_version",
                                            "image_crc32", "bytes", "duration_ms",
                                            "rate_bytes_per_s", "result", "failed_step", "reason",
                                            "log"}));
  EXPECT_EQ(object["started"], "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(object["ended"], "2023-11-14T22:13:22.123Z");
  EXPECT_EQ(object["rate_bytes_per_s"], 1000);
  EXPECT_EQ(object["image_version"], "0x0201000300000044");
  EXPECT_TRUE(object["versions_before"].is_null());
  EXPECT_TRUE(object["failed_step"].is_null());
}

}  // namespace
}  // namespace tovikdfu
