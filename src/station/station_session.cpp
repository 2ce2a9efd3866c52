#include "station/station_session.h"

#include <algorithm>
#include <thread>

#include "station/device_run_host.h"
#include "transport/monotonic_clock.h"
#include "transport/stoppable_sleep.h"

namespace tovikdfu {

// The members after `stop` are under the session's mutex.
struct StationSession::Run {
  DeviceEntry entry;  // the device as its run began
  std::stop_source stop;
  bool restartBegan = false;  // its restart step has begun: the device may leave the bus
  // The device acknowledged its restart: until the run ends, its leaving the bus and coming
  // back are that restart.
  bool restartAcknowledged = false;
  // The package's devices on the bus as the restart began: the session's looks know them until
  // the run ends, so that one plugged in since the last look is not taken for the device back.
  std::vector<DeviceEntry> listedAtRestart;
  std::string returnedPath;  // where its restart wait found the device back
  bool ended = false;
  std::jthread thread;
};

// Passes the runs' calls on to the session's observer, and tells the session when a run
// restarts its device.
class StationSession::RunObserver : public StationObserver {
 public:
  RunObserver(StationSession& session, const UiTexts& texts)
      : session_(session),
        restartStep_(StepName(texts.GetUiText(kTextRestartDevice))),
        waitStep_(StepName(texts.GetUiText(kTextWaitForInitialization))) {}

  void DeviceAdded(int device, const DeviceEntry& entry, bool identityAmbiguous) override {
    session_.observer_.DeviceAdded(device, entry, identityAmbiguous);
  }
  void DeviceLine(int device, const std::vector<StyledPiece>& line) override {
    session_.observer_.DeviceLine(device, line);
  }
  void DeviceStep(int device, const std::string& step) override {
    if (step == restartStep_) session_.RestartBegins(device);
    // The wait for the device's return begins only once the device acknowledged its restart.
    if (step == waitStep_) session_.RestartAcknowledged(device);
    session_.observer_.DeviceStep(device, step);
  }
  void DeviceProgress(int device, int percent) override {
    session_.observer_.DeviceProgress(device, percent);
  }
  void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) override {
    // Counted before it is told, so that a front end that asks for the counts on hearing of the
    // end finds this run among them.
    {
      const std::lock_guard lock(session_.mutex_);
      session_.counts_.Add(report.result);
    }
    session_.observer_.DeviceFinished(device, report, write);
  }

 private:
  StationSession& session_;
  std::string restartStep_;
  std::string waitStep_;
};

StationSession::StationSession(HidBackend& backend, const FirmwareImage& image,
                               const PackageSettings& settings, const UiTexts& texts,
                               SessionObserver& observer, StationRecord* record, int jobs)
    : runObserver_(std::make_unique<RunObserver>(*this, texts)),
      runner_(backend, image, settings, texts, {jobs, true}, *runObserver_, record),
      backend_(backend),
      settings_(settings),
      observer_(observer) {}

StationSession::~StationSession() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  StopAll();
  WaitForRuns();
}

bool StationSession::Running(const Device& device) const {
  return device.run != nullptr && !device.run->ended;
}

bool StationSession::HeldBack(const Device& device) const {
  return std::ranges::any_of(devices_, [&](const Device& other) {
    return &other != &device && Running(other) && device.entry.identity.location.empty() &&
           other.entry.identity == device.entry.identity;
  });
}

void StationSession::JoinEndedLocked() {
  for (Device& device : devices_) {
    if (device.run == nullptr || !device.run->ended) continue;
    const Run& run = *device.run;
    if (!run.returnedPath.empty()) {
      // Back from its restart under the path the run found it at: that is no new plugging.
      device.entry.path = run.returnedPath;
    } else if (device.missingAtLastLook) {
      // Off the bus as its run ended, and not seen back: the restart's time ends with the run,
      // so whatever comes back with its identity from now on is a new plugging.
      device.awayAtRunEnd = true;
    }
    // Off the bus during the run for anything but a restart it acknowledged: unplugged, so the
    // plugging it is back from, or comes back with, has had no attempt yet.
    if (device.leftDuringRun || (device.missedAfterRestartBegan && !run.restartAcknowledged)) {
      device.ranSincePlugged = false;
    }
    device.leftDuringRun = false;
    device.missedAfterRestartBegan = false;
    device.missingAtLastLook = false;
    // An ended run only has its return left, which needs no lock.
    device.run.reset();
  }
}

std::vector<KnownDevice> StationSession::KnownLocked() const {
  std::vector<KnownDevice> known;
  for (const Device& device : devices_) {
    known.push_back(
        {device.entry.path, device.entry.identity, device.present && !device.awayAtRunEnd});
  }
  for (const Device& device : devices_) {
    if (!Running(device)) continue;
    for (const DeviceEntry& entry : device.run->listedAtRestart) {
      AddKnown(known, {entry.path, entry.identity, true});
    }
  }
  return known;
}

std::vector<KnownDevice> StationSession::OthersKnownLocked(int number) const {
  std::vector<KnownDevice> others;
  for (const Device& device : devices_) {
    if (device.number != number) others.push_back({device.entry.path, device.entry.identity, device.present});
  }
  return others;
}

StationSession::Run* StationSession::RunOfLocked(int number) {
  for (Device& device : devices_) {
    if (device.number == number && Running(device)) return device.run.get();
  }
  return nullptr;
}

void StationSession::RestartBegins(int number) {
  {
    const std::lock_guard lock(mutex_);
    if (Run* run = RunOfLocked(number)) run->restartBegan = true;
  }
  DeviceList listed;
  listed.ApplySettings(settings_);
  listed.RefreshDeviceList(backend_);
  const std::lock_guard lock(mutex_);
  if (Run* run = RunOfLocked(number)) run->listedAtRestart = listed.entries();
}

void StationSession::RestartAcknowledged(int number) {
  const std::lock_guard lock(mutex_);
  if (Run* run = RunOfLocked(number)) run->restartAcknowledged = true;
}

void StationSession::SetQueuedLocked(Device& device, bool queued) {
  if (device.queued == queued) return;
  device.queued = queued;
  observer_.DeviceQueued(device.number, queued);
}

void StationSession::StartLocked(Device& device) {
  const bool ambiguous = IdentityAmbiguous(device.entry.identity, OthersKnownLocked(device.number));
  auto run = std::make_unique<Run>();
  run->entry = device.entry;
  Run& started = *run;
  device.run = std::move(run);
  device.ranSincePlugged = true;
  SetQueuedLocked(device, false);
  observer_.DeviceAdded(device.number, device.entry, ambiguous);
  started.thread = std::jthread([this, &started, number = device.number] {
    const OthersKnown othersKnown = [this, number] {
      const std::lock_guard lock(mutex_);
      return OthersKnownLocked(number);
    };
    const DeviceRunReport report =
        runner_.RunOne(number, started.entry, othersKnown, started.stop.get_token());
    const std::lock_guard lock(mutex_);
    started.returnedPath = report.returnedPath;
    started.ended = true;
    runEnded_.notify_all();
  });
}

StationSession::Device& StationSession::Add(const DeviceEntry& entry) {
  Device& device = devices_.emplace_back();
  device.number = static_cast<int>(devices_.size()) - 1;
  device.entry = entry;
  return device;
}

StationSession::Device* StationSession::Resolve(const Resolution& resolution,
                                                const DeviceEntry& entry,
                                                std::vector<const Device*>& matched) {
  switch (resolution.kind) {
    case Resolution::Kind::kKnown:
      // Beyond the session's devices: one listed as a run's restart began, not looked at yet.
      return resolution.known < devices_.size() ? &devices_[resolution.known] : &Add(entry);
    case Resolution::Kind::kNew:
      return &Add(entry);
    case Resolution::Kind::kUncertain:
      break;
  }
  std::vector<Device*> candidates;
  for (const std::size_t index : resolution.candidates) {
    if (index < devices_.size()) candidates.push_back(&devices_[index]);
  }
  // It may be a twin that is running, back from its restart: that run says, once it has ended.
  if (std::ranges::any_of(candidates, [&](const Device* device) { return Running(*device); })) {
    return nullptr;
  }
  // Otherwise it is a twin plugged (back) in: any of them that this look has not found yet
  // stands for it, or a device of its own when all are found.
  for (Device* candidate : candidates) {
    if (std::ranges::find(matched, candidate) == matched.end()) return candidate;
  }
  return &Add(entry);
}

void StationSession::Look() {
  DeviceList list;
  list.ApplySettings(settings_);
  list.RefreshDeviceList(backend_);
  const std::string failure = backend_.ListingFailure();
  if (failure != listingFailure_) {
    listingFailure_ = failure;
    observer_.ListingFailed(failure);
  }
  // A listing that failed tells nothing of the devices: none is taken for unplugged, only to be
  // taken for plugged in anew (and upgraded again on plug-in) once listing works again.
  if (!failure.empty()) return;
  const std::int64_t nowMs = MonotonicMilliseconds();

  const std::lock_guard lock(mutex_);
  JoinEndedLocked();
  const std::vector<Resolution> resolutions = ResolveListing(KnownLocked(), list.entries());
  std::vector<const Device*> matched;
  for (std::size_t i = 0; i < resolutions.size(); ++i) {
    const DeviceEntry& entry = list.entries()[i];
    Device* device = Resolve(resolutions[i], entry, matched);
    if (device == nullptr) continue;
    matched.push_back(device);
    // Found again, or under another path: it left the bus and came back since the last look.
    const bool returned =
        !device->present || device->awayAtRunEnd || device->entry.path != entry.path;
    device->entry = entry;
    device->present = true;
    device->awayAtRunEnd = false;
    device->missingAtLastLook = false;
    if (!returned) continue;
    if (Running(*device)) {
      if (!device->run->restartBegan) device->leftDuringRun = true;
      continue;
    }
    // A new plugging, whatever the device did before.
    device->ranSincePlugged = false;
    device->pluggedAtMs = nowMs;
    observer_.DevicePlugged(device->number, entry);
  }
  for (Device& device : devices_) {
    if (std::ranges::find(matched, &device) != matched.end() || !device.present) continue;
    if (Running(device)) {
      // Off the bus while its run goes: before its restart an unplugging; after, its restart
      // if the device acknowledged it, which the run's end tells.
      (device.run->restartBegan ? device.missedAfterRestartBegan : device.leftDuringRun) = true;
      device.missingAtLastLook = true;
      continue;
    }
    device.awayAtRunEnd = false;
    device.present = false;
    device.ranSincePlugged = false;
    SetQueuedLocked(device, false);
    observer_.DeviceUnplugged(device.number);
  }
  for (Device& device : devices_) {
    const bool due = device.queued || (upgradeOnPlugIn_ && !device.ranSincePlugged);
    // A node just plugged in may be listed before the system lets this user open it.
    const bool openable =
        device.entry.accessible || nowMs - device.pluggedAtMs >= kAccessWaitMs;
    if (due && device.present && !Running(device) && openable) RequestLocked(device);
  }
}

void StationSession::SetUpgradeOnPlugIn(bool on) {
  const std::lock_guard lock(mutex_);
  upgradeOnPlugIn_ = on;
}

bool StationSession::RequestLocked(Device& device) {
  if (closed_ || !device.present || device.awayAtRunEnd || Running(device)) return false;
  if (HeldBack(device)) {
    SetQueuedLocked(device, true);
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

void StationSession::StopLocked(Device& device) {
  if (Running(device)) device.run->stop.request_stop();
  // A stop answers this plugging: upgrade on plug-in waits for the next one.
  if (device.present) device.ranSincePlugged = true;
  device.leftDuringRun = false;
  device.missedAfterRestartBegan = false;
  SetQueuedLocked(device, false);
}

void StationSession::Stop(int number) {
  const std::lock_guard lock(mutex_);
  for (Device& device : devices_) {
    if (device.number == number) StopLocked(device);
  }
}

void StationSession::StopAll() {
  const std::lock_guard lock(mutex_);
  for (Device& device : devices_) StopLocked(device);
}

int StationSession::RunningCount() const {
  const std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::ranges::count_if(devices_, [&](const Device& device) { return Running(device); }));
}

ResultCounts StationSession::Counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

void StationSession::WaitForRuns() {
  std::unique_lock lock(mutex_);
  runEnded_.wait(lock, [&] {
    return std::ranges::none_of(devices_, [&](const Device& device) { return Running(device); });
  });
  JoinEndedLocked();
}

ResultCounts StationSession::Watch(std::stop_token stop, std::chrono::milliseconds lookEvery) {
  SetUpgradeOnPlugIn(true);
  do {
    Look();
  } while (SleepUnlessStopped(stop, lookEvery));
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  StopAll();
  WaitForRuns();
  return Counts();
}

}  // namespace tovikdfu
