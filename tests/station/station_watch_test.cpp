// The watching station: each device runs once for each time it is plugged in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "protocol/frames.h"
#include "station/counted_looks.h"
#include "station/station_fixture.h"
#include "station/station_record.h"

namespace tovikdfu {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookEvery = 50ms;
// Whole looks after which a device started again would have been.
constexpr int kSeveralLooks = 3;

class StationWatchTest : public StationFixture {
 protected:
  CollectingObserver observer_;
  std::stop_source stop_;
  ResultCounts counts_;
  // The watching station's looks, which the test waits for instead of sleeping through them.
  testing::CountedLooks looks_{backend_};

  void StartWatching() {
    // The record is opened once the fixture has cleared its file.
    watcher_ = std::jthread([this] {
      looks_.CountOnlyThisThread();
      StationRecord record(recordFile_, image_);
      StationSession session(looks_, image_, settings_, texts_, observer_, &record);
      counts_ = session.Watch(stop_.get_token(), kLookEvery);
    });
  }
  void StopWatching() {
    stop_.request_stop();
    watcher_.join();
  }
  // Waits for the number of finished attempts, at most long enough for any device's run.
  void WaitForFinished(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (observer_.FinishedCount() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(observer_.FinishedCount(), count);
  }
  // Whether the device named `name` has left the listing, waiting for it as long as any
  // device's restart may take.
  bool OffTheBus(const std::string& name) {
    const std::string path = testing::DongleInterface("&mi_02", name, "", "").path;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const std::vector<DeviceEntry> listed = Listed();
      if (std::none_of(listed.begin(), listed.end(),
                       [&](const DeviceEntry& entry) { return entry.path == path; })) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<std::string> AddedSerials() {
    std::vector<std::string> serials;
    for (const DeviceEntry& entry : observer_.Added())
      serials.push_back(entry.identity.serialNumber);
    return serials;
  }

 private:
  std::jthread watcher_;
};

// A device is not started again while it stays plugged in, whether its run succeeded (and it
// came back from its restart under a new path) or failed; once unplugged and plugged back, it is:
// a failed one is upgraded, one at the image's version is left alone as current.
TEST_F(StationWatchTest, EachDeviceRunsOnceEachTimeItIsPluggedIn) {
  RestartPlan newPath;
  newPath.newPath = testing::DongleInterface("&mi_02", "st-first-back", "", "").path;
  DeviceConfig noAck;
  noAck.faults = {{CMD_DATA, 1, Fault::kNoReply}};
  StartWatching();
  Add({"first", "SNW01", "7-1.1", {}, newPath});
  Add({"faulty", "SNW02", "7-1.2", noAck, {}});
  WaitForFinished(2);
  ASSERT_TRUE(looks_.WaitForLooks(kSeveralLooks));
  EXPECT_EQ(AddedSerials(), (std::vector<std::string>{"SNW01", "SNW02"}));
  EXPECT_TRUE(devices_[0]->ReceivedImage() == image_.data);

  devices_[1].reset();  // unplugged until a look has missed it, then back without its fault
  ASSERT_TRUE(looks_.WaitForLooks(1));
  Add({"faulty", "SNW02", "7-1.2", {}, {}});
  WaitForFinished(3);
  EXPECT_TRUE(devices_.back()->ReceivedImage() == image_.data);

  devices_[0].reset();  // the upgraded one, plugged back at the image's version
  ASSERT_TRUE(looks_.WaitForLooks(1));
  const DeviceConfig atImage = AtTheImagesVersion();
  Add({"first", "SNW01", "7-1.1", atImage, {}});
  WaitForFinished(4);
  EXPECT_TRUE(devices_.back()->ReceivedImage().empty());
  ASSERT_TRUE(looks_.WaitForLooks(kSeveralLooks));
  StopWatching();

  EXPECT_EQ(AddedSerials(), (std::vector<std::string>{"SNW01", "SNW02", "SNW02", "SNW01"}));
  EXPECT_EQ(counts_[DeviceResult::kSuccess], 2);
  EXPECT_EQ(counts_[DeviceResult::kFailed], 1);
  EXPECT_EQ(counts_[DeviceResult::kCurrent], 1);
  EXPECT_EQ(counts_[DeviceResult::kStopped], 0);
  std::vector<std::pair<std::string, std::string>> recorded;
  for (const nlohmann::json& object : RecordObjects()) {
    recorded.emplace_back(object["serial_number"], object["result"]);
  }
  EXPECT_EQ(
      recorded,
      (std::vector<std::pair<std::string, std::string>>{
          {"SNW01", "success"}, {"SNW02", "failed"}, {"SNW02", "success"}, {"SNW01", "current"}}));
}

// A stop ends the watch and the device runs it has going, each recorded as stopped.
TEST_F(StationWatchTest, StopEndsTheWatchAndItsRunningDevices) {
  observer_.onLine = [this](int, const std::string& line) {
    if (line.find("Download Firmware program") != std::string::npos) stop_.request_stop();
  };
  StartWatching();
  Add({"slow", "SNW11", "7-2.1", SlowDownload(), {}});
  WaitForFinished(1);
  StopWatching();

  EXPECT_EQ(counts_[DeviceResult::kStopped], 1);
  EXPECT_EQ(counts_.total(), 1);
  const std::vector<nlohmann::json> objects = RecordObjects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["result"], "stopped");
  EXPECT_TRUE(Holds(observer_.Lines(0), "Stop Upgrade"));
}

// The image's version is the device's whatever part runs it: a device whose Controller took
// the image is current when plugged back, not upgraded again.
TEST_F(StationWatchTest, ADeviceRunningTheImageAsItsControllerIsCurrent) {
  DeviceConfig controllerImage;
  controllerImage.imageInfoTarget = 0;
  controllerImage.restartTarget = devsim::RestartTarget::kController;
  StartWatching();
  Add({"controller", "SNC01", "7-3.1", controllerImage, {}});
  WaitForFinished(1);
  devices_[0].reset();
  ASSERT_TRUE(looks_.WaitForLooks(1));
  controllerImage.controllerVersion = {2, 1, 3, 0x44};
  Add({"controller", "SNC01", "7-3.1", controllerImage, {}});
  WaitForFinished(2);
  StopWatching();

  EXPECT_TRUE(devices_.back()->ReceivedImage().empty());
  EXPECT_EQ(counts_[DeviceResult::kSuccess], 1);
  EXPECT_EQ(counts_[DeviceResult::kCurrent], 1);
}

// A device unplugged during its run and plugged back before the run has ended gets an attempt
// of its own for that plugging once the run has ended.
TEST_F(StationWatchTest, APluggingDuringAFailingRunGetsItsOwnAttempt) {
  DeviceConfig noAck;
  noAck.faults = {{CMD_DATA, 1, Fault::kNoReply}};
  std::atomic<bool> replugged = false;
  observer_.onLine = [&](int device, const std::string& line) {
    if (device != 0 || line.find("Download Firmware program") == std::string::npos ||
        replugged.exchange(true)) {
      return;
    }
    devices_[0].reset();
    ASSERT_TRUE(looks_.WaitForLooks(1));  // a look of the watch during the run finds it gone
    Add({"replugged", "SNP01", "", {}, {}});
  };
  // Plugged in before the watch starts: the callback reaches devices_ from the run's thread, so
  // the device must be in it before any run can begin.
  Add({"flaky", "SNP01", "", noAck, {}});
  StartWatching();
  WaitForFinished(2);
  StopWatching();

  EXPECT_EQ(devices_.back()->ReceivedImage(), image_.data);
  EXPECT_EQ(counts_[DeviceResult::kFailed], 1);
  EXPECT_EQ(counts_[DeviceResult::kSuccess], 1);
}

// A twin already at the image's version, plugged in while another twin waits for its return
// from a restart that never comes, does not confirm it.
TEST_F(StationWatchTest, ATwinPluggedInDuringTheWaitConfirmsNothing) {
  const RestartPlan neverBack = NeverBack();
  const DeviceConfig atImage = AtTheImagesVersion();
  std::atomic<bool> twinPlugged = false;
  observer_.onLine = [&](int device, const std::string& line) {
    if (device == 0 && line.find("Wait for device initialization") != std::string::npos &&
        !twinPlugged.exchange(true)) {
      // Once the leaving one is off the bus, and the watch has looked without it.
      ASSERT_TRUE(OffTheBus("st-leaving"));
      ASSERT_TRUE(looks_.WaitForLooks(1));
      Add({"late-twin", "TWIN", "", atImage, {}});
    }
  };
  // Plugged in before the watch starts, as the callback's Add must not race the test's.
  Add({"leaving", "TWIN", "", {}, neverBack});
  Add({"waiting-twin", "TWIN", "", atImage, {}});
  StartWatching();
  WaitForFinished(3);
  StopWatching();

  std::vector<std::string> results;
  for (const nlohmann::json& object : RecordObjects()) results.push_back(object["result"]);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], "unconfirmed");  // the one that left
  EXPECT_EQ(counts_[DeviceResult::kSuccess], 0);
  EXPECT_EQ(counts_[DeviceResult::kCurrent], 2);
}

// A device whose run failed at its restart gets a new attempt when it is unplugged and plugged
// back, however soon: whether it never came back from the restart it acknowledged, or never
// acknowledged it and so never left the bus.
TEST_F(StationWatchTest, APluggingAfterAFailedRestartIsANewAttempt) {
  struct Case {
    const char* what;
    DeviceConfig config;
    RestartPlan restart;
    const char* failedStep;
  };
  const RestartPlan neverBack = NeverBack();
  DeviceConfig noRestartReply;
  noRestartReply.faults = {{CMD_RESTART, 0, Fault::kNoReply}};
  const Case cases[] = {
      {"never back", {}, neverBack, "Wait for device initialization ..."},
      {"no reply to the restart", noRestartReply, {}, "Restart the device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(recordFile_);
    CollectingObserver observer;
    StationRecord record(recordFile_, image_);
    StationSession session(backend_, image_, settings_, texts_, observer, &record);
    session.SetUpgradeOnPlugIn(true);
    Add({"restart", "SNR01", "7-6.1", c.config, c.restart});
    session.Look();
    session.WaitForRuns();
    // Unplugged for a look, and plugged back at once: well within a restart's while.
    devices_.back().reset();
    session.Look();
    Add({"restart", "SNR01", "7-6.1", {}, {}});
    for (int look = 0; look < kSeveralLooks; ++look) session.Look();
    session.WaitForRuns();

    std::vector<std::pair<std::string, nlohmann::json>> recorded;
    for (const nlohmann::json& object : RecordObjects()) {
      recorded.emplace_back(object["result"], object["failed_step"]);
    }
    EXPECT_EQ(recorded, (std::vector<std::pair<std::string, nlohmann::json>>{
                            {"failed", c.failedStep}, {"success", nullptr}}));
    EXPECT_EQ(devices_.back()->ReceivedImage(), image_.data);
    devices_.clear();
  }
}

// A twin plugged in after the station's last look and before the restart of a twin that never
// comes back is neither taken for that twin's return nor for that twin: it is a device of its
// own, with an attempt of its own, once the restarted one's run has failed.
TEST_F(StationWatchTest, ATwinPluggedInBeforeTheRestartIsADeviceOfItsOwn) {
  const RestartPlan neverBack = NeverBack();
  const DeviceConfig atImage = AtTheImagesVersion();
  std::atomic<bool> twinPlugged = false;
  std::atomic<bool> waiting = false;
  observer_.onLine = [&](int device, const std::string& line) {
    if (device != 0) return;
    // While the leaving twin downloads, with no look of the station after it.
    if (line.find("Download Firmware program") != std::string::npos &&
        !twinPlugged.exchange(true)) {
      Add({"late-twin", "TWIN", "", atImage, {}});
    }
    if (line.find("Wait for device initialization") != std::string::npos) waiting = true;
  };
  Add({"leaving", "TWIN", "", {}, neverBack});
  StationRecord record(recordFile_, image_);
  StationSession session(backend_, image_, settings_, texts_, observer_, &record);
  session.SetUpgradeOnPlugIn(true);
  session.Look();
  // A look while the restarted twin is away: the newcomer is not bound to it.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(OffTheBus("st-leaving"));
  session.Look();
  session.WaitForRuns();
  for (int look = 0; look < kSeveralLooks; ++look) session.Look();
  session.WaitForRuns();

  std::vector<std::pair<std::string, std::string>> recorded;
  for (const nlohmann::json& object : RecordObjects()) {
    recorded.emplace_back(object["path"], object["result"]);
  }
  const std::string twinPath = testing::DongleInterface("&mi_02", "st-late-twin", "", "").path;
  const std::string leavingPath = testing::DongleInterface("&mi_02", "st-leaving", "", "").path;
  EXPECT_EQ(recorded, (std::vector<std::pair<std::string, std::string>>{
                          {leavingPath, "failed"}, {twinPath, "current"}}));
}

// Stop all takes the devices queued behind a running twin out of the queue: no look starts
// them afterwards, and a queued device's own stop does the same.
TEST_F(StationWatchTest, StopAllStopsWhatWaits) {
  Add({"running", "TWIN", "", SlowDownload(), {}});
  Add({"queued", "TWIN", "", {}, {}});
  StationRecord record(recordFile_, image_);
  StationSession session(backend_, image_, settings_, texts_, observer_, &record);
  session.SetUpgradeOnPlugIn(true);
  session.Look();
  ASSERT_EQ(observer_.Added().size(), 1u);
  EXPECT_TRUE(observer_.Queued(1));
  session.StopAll();
  EXPECT_FALSE(observer_.Queued(1));
  session.WaitForRuns();
  for (int look = 0; look < 3; ++look) session.Look();
  session.WaitForRuns();

  EXPECT_EQ(observer_.Added().size(), 1u);
  EXPECT_EQ(session.Counts()[DeviceResult::kStopped], 1);
  EXPECT_TRUE(devices_[1]->ReceivedImage().empty());
}

// A node listed before the system lets this user open it is waited for, not failed at once.
TEST_F(StationWatchTest, ADeviceNotYetOpenableIsWaitedFor) {
  Add({"fresh", "SNA01", "7-4.1", {}, {}});
  const std::string path = Listed().front().path;
  backend_.SetAccessible(path, false);
  StationRecord record(recordFile_, image_);
  StationSession session(backend_, image_, settings_, texts_, observer_, &record);
  session.SetUpgradeOnPlugIn(true);
  session.Look();
  EXPECT_TRUE(observer_.Added().empty());
  backend_.SetAccessible(path, true);
  session.Look();
  session.WaitForRuns();

  EXPECT_EQ(session.Counts()[DeviceResult::kSuccess], 1);
  EXPECT_EQ(session.Counts().total(), 1);
}

}  // namespace
}  // namespace tovikdfu
