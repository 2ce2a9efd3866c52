// A session as a window drives it: devices seen as they come and go, runs started and stopped
// on request.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "station/station_fixture.h"
#include "station/station_record.h"

namespace tovikdfu {
namespace {

using namespace std::chrono_literals;

// Also keeps the plug events, in order, as "+N" and "-N", and the listing failures as "!REASON"
// ("!" once listing works again).
class PresenceObserver : public CollectingObserver {
 public:
  void DevicePlugged(int device, const DeviceEntry&) override { Note('+', std::to_string(device)); }
  void DeviceUnplugged(int device) override { Note('-', std::to_string(device)); }
  void ListingFailed(const std::string& failure) override { Note('!', failure); }
  std::vector<std::string> Events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Note(char sign, std::string event) {
    event.insert(event.begin(), sign);
    const std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class StationSessionTest : public StationFixture {
 protected:
  PresenceObserver observer_;
  std::optional<StationRecord> record_;
  std::optional<StationSession> session_;

  void SetUp() override {
    StationFixture::SetUp();
    record_.emplace(recordFile_, image_);
    session_.emplace(backend_, image_, settings_, texts_, observer_, &*record_);
  }
  void TearDown() override {
    session_.reset();
    record_.reset();
    StationFixture::TearDown();
  }
  // Looks until `done` holds or a run's longest time has passed.
  void LookUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      session_->Look();
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(done());
  }
};

// Devices are told as they come and go, each under one number for the session's life; a device
// that restarts during its run (off the bus, back under a new path) is not told as unplugged.
TEST_F(StationSessionTest, PlugEventsKeepEachDeviceItsNumber) {
  RestartPlan newPath;
  newPath.newPath = testing::DongleInterface("&mi_02", "ss-a-back", "", "").path;
  Add({"a", "SNS01", "5-1.1", {}, newPath});
  Add({"b", "SNS02", "5-1.2", {}, {}});
  session_->Look();
  EXPECT_EQ(observer_.Events(), (std::vector<std::string>{"+0", "+1"}));

  // The run waits at its lines until the test has asked again: it runs then, however the
  // threads are paced (and goes on after a while should a second run have been started).
  std::promise<void> askedAgain;
  const std::shared_future<void> asked = askedAgain.get_future().share();
  observer_.onLine = [asked](int device, const std::string&) {
    if (device == 0) asked.wait_for(20s);
  };
  ASSERT_TRUE(session_->Upgrade(0));
  EXPECT_FALSE(session_->Upgrade(0));  // runs already
  askedAgain.set_value();
  LookUntil([&] { return observer_.FinishedCount() == 1; });
  session_->Look();
  EXPECT_EQ(observer_.Events(), (std::vector<std::string>{"+0", "+1"}));
  EXPECT_EQ(session_->Counts()[DeviceResult::kSuccess], 1);

  devices_[1].reset();
  session_->Look();
  EXPECT_FALSE(session_->Upgrade(1));  // not present
  Add({"b", "SNS02", "5-1.2", {}, {}});
  session_->Look();
  EXPECT_EQ(observer_.Events(), (std::vector<std::string>{"+0", "+1", "-1", "+1"}));
}

// A look that cannot list the system's devices tells nothing of them: none is taken for
// unplugged, only to be taken for plugged in anew (and upgraded again on plug-in) once listing
// works again. The failure is told as it begins and as it ends, not at every look.
TEST_F(StationSessionTest, ALookThatCannotListTakesNoDeviceForUnplugged) {
  Add({"f", "SNS21", "5-3.1", {}, {}});
  session_->Look();
  backend_.FailListing("Failed to get HID device interface list");
  session_->Look();
  session_->Look();
  backend_.FailListing({});
  session_->Look();
  EXPECT_EQ(observer_.Events(),
            (std::vector<std::string>{"+0", "!Failed to get HID device interface list", "!"}));
}

// Upgrade all starts every present device with no run going; a stop of one device ends that run
// alone, as stopped, and Stop all the rest.
TEST_F(StationSessionTest, UpgradeAllAndStopsOfOneOrAll) {
  Add({"one", "SNS11", "5-2.1", SlowDownload(), {}});
  Add({"two", "SNS12", "5-2.2", SlowDownload(), {}});
  Add({"three", "SNS13", "5-2.3", SlowDownload(), {}});
  session_->Look();
  EXPECT_EQ(session_->UpgradeAllPresent(), 3);
  EXPECT_EQ(session_->UpgradeAllPresent(), 0);
  EXPECT_EQ(session_->RunningCount(), 3);

  session_->Stop(1);
  LookUntil([&] { return observer_.FinishedCount() == 1; });
  EXPECT_EQ(session_->RunningCount(), 2);
  session_->StopAll();
  session_->WaitForRuns();
  EXPECT_EQ(session_->RunningCount(), 0);
  EXPECT_EQ(session_->Counts()[DeviceResult::kStopped], 3);
  for (int device = 0; device < 3; ++device) {
    EXPECT_TRUE(Holds(observer_.Lines(device), "Stop Upgrade")) << device;
  }
}

}  // namespace
}  // namespace tovikdfu
