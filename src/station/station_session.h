#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "station/station_run.h"
#include "transport/identity_resolver.h"

namespace tovikdfu {

// What a session shows beyond its device runs: devices as they are plugged in and out.
// `device` numbers the session's devices from 0, one number per device for the session's life:
// a device keeps its number across its restarts and when it is plugged back (as long as it can
// be told apart: by its identity, or by its path when it has none). The StationObserver calls
// of a device's runs use the same number; each new run of a device begins with DeviceAdded.
// Threads: DevicePlugged, DeviceUnplugged and ListingFailed come from the thread that calls
// Look.
class SessionObserver : public StationObserver {
 public:
  // Since this look the system's devices cannot be listed, for `failure` (the system's words),
  // or, with an empty `failure`, they can be again; said only when it changes. A look that
  // cannot list takes no device for plugged in or out.
  virtual void ListingFailed(const std::string& /*failure*/) {}
  // The device is present: seen for the first time, or again after it was unplugged.
  virtual void DevicePlugged(int /*device*/, const DeviceEntry& /*entry*/) {}
  // A look did not find the device. Not said while a run of it lasts: its restart takes it off
  // the bus for a while, and the run itself tells whether it came back.
  virtual void DeviceUnplugged(int /*device*/) {}
  // `queued`: the device was asked for (or plugged in with upgrade on plug-in) but waits until a
  // run that may be its twin has ended; a Stop of the device takes it out of the queue.
  // false: it waits no more (its run begins, or it was stopped or unplugged first).
  virtual void DeviceQueued(int /*device*/, bool /*queued*/) {}
};

// A station for as long as its owner keeps it: it looks for the package's devices when told to,
// starts device runs on request or, when upgrading on plug-in, as devices appear, and stops one
// or all of them. Every run reads the device's versions first and leaves a device already at the
// image's version alone (current). Which listed interface is which device, ResolveListing
// decides. A device is started on plug-in once each time it is plugged in: not again while it
// stays plugged in after its run, whatever the result; a device unplugged during its run (before
// its restart) and plugged back gets a new attempt once that run has ended. Only a restart that
// the device acknowledged makes its leaving the bus and coming back no plugging, and only while
// its run goes: a device away when its run ended is new when it is next found. Twins (no location,
// one identity) never run side by side: one waits, queued, until the other's run has ended, and
// an interface that may be a running device back from its restart waits unnumbered until then.
// Threads: Look may take time (it lists the system's devices) and is called from one thread at
// a time, usually a worker's; the other calls return at once and may come from any thread,
// also while a Look runs. Device runs have their own threads.
class StationSession {
 public:
  // How long a device just plugged in that this user may not open yet is waited for: the
  // system sets a new node's permissions a moment after it is listed.
  static constexpr std::int64_t kAccessWaitMs = 2000;

  StationSession(HidBackend& backend, const FirmwareImage& image, const PackageSettings& settings,
                 const UiTexts& texts, SessionObserver& observer, StationRecord* record = nullptr,
                 int jobs = 0);
  // Stops every run at its next checkpoint and waits for them; nothing starts from then on.
  ~StationSession();
  StationSession(const StationSession&) = delete;
  StationSession& operator=(const StationSession&) = delete;

  // Lists the devices once: reports those plugged in and out since the last look, and starts
  // the devices that are due (queued, or new with upgrade on plug-in).
  void Look();
  void SetUpgradeOnPlugIn(bool on);
  // Starts every present device that has no run going; returns how many were started or queued
  // behind a running twin (a look starts them once it has ended).
  int UpgradeAllPresent();
  // The same for one device; false when it is absent or runs already.
  bool Upgrade(int device);
  // A stop reaches the run at its next checkpoint; it ends with its stop lines, as stopped. A
  // queued device leaves the queue; with upgrade on plug-in, the device is not started again
  // until it is plugged in anew.
  void Stop(int device);
  void StopAll();

  int RunningCount() const;
  ResultCounts Counts() const;  // of the runs that have ended
  // Waits until no run is going.
  void WaitForRuns();

  // Looks every `lookEvery`, upgrading on plug-in, until `stop`; then stops every run and waits
  // for them. The counts of every run the session had.
  ResultCounts Watch(std::stop_token stop, std::chrono::milliseconds lookEvery);

 private:
  struct Run;
  class RunObserver;
  // One device as the session knows it, present or not.
  struct Device {
    int number = 0;
    DeviceEntry entry;  // as last listed
    bool present = false;
    std::int64_t pluggedAtMs = 0;
    // This plugging has had its attempt (a run, or a stop): on plug-in it is not started again.
    bool ranSincePlugged = false;
    bool queued = false;  // asked for while a twin runs: a look starts it once it is free
    // Its run goes and it was missing from a look before the run's restart step: unplugged.
    bool leftDuringRun = false;
    // Its run goes and it was missing from a look after its restart step began: its restart
    // when the device acknowledged it, else an unplugging.
    bool missedAfterRestartBegan = false;
    // Its run goes and the last look did not find it.
    bool missingAtLastLook = false;
    // Its run ended with it off the bus, not seen back: absent until a look finds it, and then
    // a new plugging.
    bool awayAtRunEnd = false;
    std::unique_ptr<Run> run;  // the run going, or ended and not yet joined
  };

  // The device that a listed interface is, by ResolveListing; null for one that may be a
  // running device back from its restart, which waits unnumbered until that run has ended.
  Device* Resolve(const Resolution& resolution, const DeviceEntry& entry,
                  std::vector<const Device*>& matched);
  Device& Add(const DeviceEntry& entry);
  // Whether a twin of the device runs.
  bool HeldBack(const Device& device) const;
  bool Running(const Device& device) const;
  // Starts the device, or queues it behind a running twin.
  bool RequestLocked(Device& device);
  void StartLocked(Device& device);
  void SetQueuedLocked(Device& device, bool queued);
  void JoinEndedLocked();
  void StopLocked(Device& device);
  // Every device the session knows, in devices_' order, then those that running devices' restart
  // looks listed and the session does not know.
  std::vector<KnownDevice> KnownLocked() const;
  std::vector<KnownDevice> OthersKnownLocked(int number) const;
  Run* RunOfLocked(int number);
  // The device's run begins its restart step: lists the package's devices as it goes out.
  void RestartBegins(int number);
  // The device acknowledged its restart: its leaving the bus from then on is that restart.
  void RestartAcknowledged(int number);

  std::unique_ptr<RunObserver> runObserver_;
  StationRun runner_;  // each device's procedure, with the session's slots
  HidBackend& backend_;
  const PackageSettings& settings_;
  SessionObserver& observer_;
  std::string listingFailure_;  // as the observer last heard it; Look's alone
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable runEnded_;
  std::deque<Device> devices_;
  bool upgradeOnPlugIn_ = false;
  bool closed_ = false;  // the session ends: nothing starts any more
  ResultCounts counts_;
};

}  // namespace tovikdfu
