#pragma once

#include <cstdint>
#include <functional>
#include <semaphore>
#include <stop_token>
#include <vector>

#include "oplog/log_renderer.h"
#include "oplog/ui_text.h"
#include "package/firmware_image.h"
#include "package/package_settings.h"
#include "station/station_outcome.h"
#include "station/station_record.h"
#include "transport/device_list.h"
#include "transport/hid_backend.h"
#include "transport/identity_resolver.h"

namespace tovikdfu {

// What a station run shows of its devices. Threads: every call comes from the thread of the
// device it names, several devices' calls at the same time; an implementation serialises what
// it shares and returns soon, since that device waits meanwhile (no other does).
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  // `device` numbers the station's devices from 0: with StationRun::Run, the index in the list
  // it was given; a StationSession numbers each device it finds.
  // Before the run's first line: the device as listed when its run began.
  virtual void DeviceAdded(int /*device*/, const DeviceEntry& /*entry*/, bool /*identityAmbiguous*/) {}
  virtual void DeviceLine(int device, const std::vector<StyledPiece>& line) = 0;
  // A numbered step has begun ("Download Firmware program"), without its trailing spaces.
  virtual void DeviceStep(int /*device*/, const std::string& /*step*/) {}
  virtual void DeviceProgress(int device, int percent) = 0;
  // After the device's record object, when there is a record, has been written (or not).
  virtual void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) = 0;
};

// Every other device the station knows, present or not, as of the call: a device's run asks as
// its restart wait begins.
using OthersKnown = std::function<std::vector<KnownDevice>()>;

struct StationOptions {
  int jobs = 0;              // devices upgraded at the same time; 0: all
  bool skipCurrent = false;  // read versions first and leave devices at the image's App version
};

// Upgrades a set of listed devices side by side. Each device's run owns its thread, its stop
// (linked to the station's), its channel, its view of the device list, its operations and its
// host; a device that fails, hangs or never comes back holds up no other. Each finished device
// is appended to the record, when one is given, before the observer hears of it.
// Threads: Run is called from one thread and returns once every device's run has ended.
class StationRun {
 public:
  StationRun(HidBackend& backend, const FirmwareImage& image, const PackageSettings& settings,
             const UiTexts& texts, StationOptions options, StationObserver& observer,
             StationRecord* record = nullptr);

  // Runs every device of `devices` to its end and gives their reports in the same order. Twins
  // (IdentityAmbiguous) run one after another, in list order: a twin back from its restart
  // could not be told from one still running.
  // A stop ends every run at its next checkpoint with its stop lines.
  std::vector<DeviceRunReport> Run(const std::vector<DeviceEntry>& devices, std::stop_token stop);

  // One device's run on the caller's thread: waits for one of the `jobs` slots (a stop ends the
  // wait), runs the device, records it and tells the observer. `othersKnown`: every other
  // device the station knows, present or not. The observer has been told of the device
  // (DeviceAdded) before.
  DeviceRunReport RunOne(int device, const DeviceEntry& entry,
                         const OthersKnown& othersKnown, std::stop_token stop);

 private:
  DeviceRunReport RunDevice(int index, const DeviceEntry& device,
                            const OthersKnown& othersKnown, std::stop_token stop);

  HidBackend& backend_;
  const FirmwareImage& image_;
  const PackageSettings& settings_;
  const UiTexts& texts_;
  StationOptions options_;
  StationObserver& observer_;
  StationRecord* record_;
  std::counting_semaphore<> slots_;
};

// Whether a device of identity `mine` is a twin of one of `others`: it has no location and
// another device has its very identity, so a device back from a restart may be either.
bool IdentityAmbiguous(const DeviceIdentity& mine, const std::vector<KnownDevice>& others);

}  // namespace tovikdfu
