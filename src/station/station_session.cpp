#include "station/station_session.h"

#include <algorithm>
#include <thread>

#include "station/attempt_claims.h"
#include "transport/stoppable_sleep.h"

namespace tovikdfu {

struct StationSession::Run {
  DeviceEntry entry;  // the device as its run began
  std::stop_source stop;
  bool ended = false;  // under the session's mutex
  std::jthread thread;
};

StationSession::StationSession(HidBackend& backend, const FirmwareImage& image,
                               const PackageSettings& settings, const UiTexts& texts,
                               SessionObserver& observer, StationRecord* record, int jobs)
    : runner_(backend, image, settings, texts, {jobs, true}, observer, record),
      backend_(backend),
      settings_(settings),
      observer_(observer) {}

StationSession::~StationSession() {
  StopAll();
  WaitForRuns();
}

StationSession::Device* StationSession::Match(const DeviceEntry& entry,
                                              const std::vector<const Device*>& matched) {
  const auto unmatched = [&](const Device& device) {
    return std::find(matched.begin(), matched.end(), &device) == matched.end();
  };
  // The same path first: devices that share an identity (twins without a location) keep their
  // own numbers while one of them is off the bus for its restart.
  for (Device& device : devices_) {
    if (unmatched(device) && device.entry.path == entry.path &&
        device.entry.identity == entry.identity) {
      return &device;
    }
  }
  // Then the same identity: a device back from its restart under a new path.
  for (Device& device : devices_) {
    const bool identified =
        !device.entry.identity.serialNumber.empty() || !device.entry.identity.location.empty();
    if (unmatched(device) && identified && device.entry.identity == entry.identity) return &device;
  }
  return nullptr;
}

bool StationSession::Running(const Device& device) const {
  return device.run != nullptr && !device.run->ended;
}

bool StationSession::HeldBack(const Device& device) const {
  return std::any_of(devices_.begin(), devices_.end(), [&](const Device& other) {
    return &other != &device && Running(other) &&
           RunningAttemptClaims(other.run->entry, device.entry);
  });
}

void StationSession::JoinEndedLocked() {
  for (Device& device : devices_) {
    // An ended run only has its return left, which needs no lock.
    if (device.run != nullptr && device.run->ended) device.run.reset();
  }
}

void StationSession::StartLocked(Device& device) {
  std::vector<DeviceEntry> present;
  std::size_t index = 0;
  for (const Device& other : devices_) {
    if (!other.present) continue;
    if (&other == &device) index = present.size();
    present.push_back(other.entry);
  }
  const bool ambiguous = IdentityAmbiguous(present, index);
  auto run = std::make_unique<Run>();
  run->entry = device.entry;
  Run& started = *run;
  device.run = std::move(run);
  device.ranSincePlugged = true;
  device.wanted = false;
  observer_.DeviceAdded(device.number, device.entry, ambiguous);
  started.thread = std::jthread([this, &started, number = device.number, ambiguous] {
    const DeviceResult result =
        runner_.RunOne(number, started.entry, ambiguous, started.stop.get_token()).result;
    const std::lock_guard lock(mutex_);
    counts_.Add(result);
    started.ended = true;
    runEnded_.notify_all();
  });
}

void StationSession::Look() {
  DeviceList list;
  list.ApplySettings(settings_);
  list.RefreshDeviceList(backend_);

  const std::lock_guard lock(mutex_);
  JoinEndedLocked();
  std::vector<const Device*> matched;
  for (const DeviceEntry& entry : list.entries()) {
    Device* device = Match(entry, matched);
    if (device == nullptr) {
      device = &devices_.emplace_back();
      device->number = nextNumber_++;
    }
    matched.push_back(device);
    device->entry = entry;
    if (!device->present) {
      device->present = true;
      observer_.DevicePlugged(device->number, entry);
    }
  }
  for (Device& device : devices_) {
    const bool found = std::find(matched.begin(), matched.end(), &device) != matched.end();
    if (found || !device.present || Running(device)) continue;
    device.present = false;
    device.ranSincePlugged = false;
    device.wanted = false;
    observer_.DeviceUnplugged(device.number);
  }
  for (Device& device : devices_) {
    const bool due = device.wanted || (upgradeOnPlugIn_ && !device.ranSincePlugged);
    if (due && device.present && !Running(device) && !HeldBack(device)) StartLocked(device);
  }
}

void StationSession::SetUpgradeOnPlugIn(bool on) {
  const std::lock_guard lock(mutex_);
  upgradeOnPlugIn_ = on;
}

bool StationSession::RequestLocked(Device& device) {
  if (!device.present || Running(device)) return false;
  if (HeldBack(device)) {
    device.wanted = true;
  } else {
    StartLocked(device);
  }
  return true;
}

int StationSession::UpgradeAllPresent() {
  const std::lock_guard lock(mutex_);
  JoinEndedLocked();
  int requested = 0;
  for (Device& device : devices_) requested += RequestLocked(device) ? 1 : 0;
  return requested;
}

bool StationSession::Upgrade(int number) {
  const std::lock_guard lock(mutex_);
  JoinEndedLocked();
  for (Device& device : devices_) {
    if (device.number == number) return RequestLocked(device);
  }
  return false;
}

void StationSession::Stop(int number) {
  const std::lock_guard lock(mutex_);
  for (Device& device : devices_) {
    if (device.number == number && Running(device)) device.run->stop.request_stop();
  }
}

void StationSession::StopAll() {
  const std::lock_guard lock(mutex_);
  for (Device& device : devices_) {
    if (Running(device)) device.run->stop.request_stop();
  }
}

int StationSession::RunningCount() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(devices_.begin(), devices_.end(),
                                        [&](const Device& device) { return Running(device); }));
}

ResultCounts StationSession::Counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

void StationSession::WaitForRuns() {
  std::unique_lock lock(mutex_);
  runEnded_.wait(lock, [&] {
    return std::none_of(devices_.begin(), devices_.end(),
                        [&](const Device& device) { return Running(device); });
  });
  JoinEndedLocked();
}

ResultCounts StationSession::Watch(std::stop_token stop, std::chrono::milliseconds lookEvery) {
  SetUpgradeOnPlugIn(true);
  do {
    Look();
  } while (SleepUnlessStopped(stop, lookEvery));
  StopAll();
  WaitForRuns();
  return Counts();
}

}  // namespace tovikdfu
