/*
 * Takes listed devices through version check, upgrade, record and report, several at a time. Run
 * sorts the devices into queues with one thread each, so that twins follow each other while the
 * rest overlap. On that thread RunOne waits for a slot, has RunDevice do the work, then records
 * the report and tells the observer before it gives the slot back. RunDevice builds a channel,
 * list, host and operations of its own for each device.
 */
#include "station/station_run.h"

#include <algorithm>
#include <thread>

#include "protocol/device_operations.h"
#include "protocol/image_version_rule.h"
#include "station/device_run_host.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

// Passes one run's lines and progress to the station's observer under the run's index.
class ObserverSink : public DeviceRunSink {
 public:
  ObserverSink(StationObserver& observer, int device) : observer_(observer), device_(device) {}
  void LineShown(const std::vector<StyledPiece>& line) override {
    observer_.DeviceLine(device_, line);
  }
  void ProgressShown(int percent) override { observer_.DeviceProgress(device_, percent); }
  void StepShown(const std::string& name) override { observer_.DeviceStep(device_, name); }

 private:
  StationObserver& observer_;
  int device_;
};

}  // namespace

std::string_view DeviceResultName(DeviceResult result) {
  switch (result) {
    case DeviceResult::kSuccess: return "success";
    case DeviceResult::kFailed: return "failed";
    case DeviceResult::kCurrent: return "current";
    case DeviceResult::kStopped: return "stopped";
    case DeviceResult::kUnconfirmed: return "unconfirmed";
  }
  return "failed";
}

// `others` must not hold the device itself, or each device without a location would count as its
// own twin.
bool IdentityAmbiguous(const DeviceIdentity& mine, const std::vector<KnownDevice>& others) {
  return mine.location.empty() && std::ranges::count(others, mine, &KnownDevice::identity) > 0;
}

// Without a limit on jobs the semaphore starts at its maximum, so that the same acquire and
// release serve both cases.
StationRun::StationRun(HidBackend& backend, const FirmwareImage& image,
                       const PackageSettings& settings, const UiTexts& texts,
                       StationOptions options, StationObserver& observer, StationRecord* record)
    : backend_(backend),
      image_(image),
      settings_(settings),
      texts_(texts),
      options_(options),
      observer_(observer),
      record_(record),
      slots_(options.jobs > 0 ? options.jobs : std::counting_semaphore<>::max()) {}

std::vector<DeviceRunReport> StationRun::Run(const std::vector<DeviceEntry>& devices,
                                             std::stop_token stop) {
  // Sized before any thread starts: each run writes its own element without a lock, and none
  // moves.
  std::vector<DeviceRunReport> reports(devices.size());
  std::vector<std::vector<KnownDevice>> othersKnown(devices.size());
  // Each device's run goes in a queue of its own, a twin in the queue of its first twin.
  std::vector<std::vector<std::size_t>> queues;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    for (std::size_t other = 0; other < devices.size(); ++other) {
      if (other != i) othersKnown[i].push_back({devices[other].path, devices[other].identity, true});
    }
    const bool ambiguous = IdentityAmbiguous(devices[i].identity, othersKnown[i]);
    observer_.DeviceAdded(static_cast<int>(i), devices[i], ambiguous);
    // The front stands for its whole queue, as only equal identities join one. Devices A, T, T
    // with T twins give the queues {0} and {1, 2}.
    const auto twinQueue = std::ranges::find_if(queues, [&](const std::vector<std::size_t>& queue) {
      return ambiguous && devices[queue.front()].identity == devices[i].identity;
    });
    if (twinQueue == queues.end()) {
      queues.push_back({i});
    } else {
      twinQueue->push_back(i);
    }
  }
  std::vector<std::jthread> runs;
  runs.reserve(queues.size());
  for (const std::vector<std::size_t>& queue : queues) {
    // Copies its queue and refers to the rest of this frame, which the joins below keep alive
    // until the thread is done.
    runs.emplace_back([&, queue] {
      for (const std::size_t i : queue) {
        reports[i] = RunOne(static_cast<int>(i), devices[i], [&, i] { return othersKnown[i]; }, stop);
      }
    });
  }
  // Joined here, before the threads' own destruction would ask them to stop.
  for (std::jthread& run : runs) run.join();
  return reports;
}

DeviceRunReport StationRun::RunOne(int device, const DeviceEntry& entry,
                                   const OthersKnown& othersKnown, std::stop_token stop) {
  std::stop_source own;
  // Runs at once when the station has already been stopped. Declared after `own`, so that it is
  // unregistered before `own` goes away.
  const std::stop_callback fromStation(stop, [&own] { own.request_stop(); });
  // Waiting for a slot ends early on a stop: the run then only writes its stop lines.
  bool holdsSlot = false;
  // A semaphore wait cannot be woken by a stop token, hence the short waits: a stop is noticed
  // within about 20 ms. Leaving on a stop keeps holdsSlot false, as releasing a slot never taken
  // would let in one device too many.
  while (!(holdsSlot = slots_.try_acquire_for(std::chrono::milliseconds(20))) &&
         !own.stop_requested()) {
  }
  DeviceRunReport report = RunDevice(device, entry, othersKnown, own.get_token());
  const RecordWrite write = record_ == nullptr        ? RecordWrite::kNoRecord
                            : record_->Append(report) ? RecordWrite::kWritten
                                                      : RecordWrite::kFailed;
  observer_.DeviceFinished(device, report, write);
  // Only now: to its observer, a device runs from its first line until it has finished.
  if (holdsSlot) slots_.release();
  return report;
}

DeviceRunReport StationRun::RunDevice(int index, const DeviceEntry& device,
                                      const OthersKnown& othersKnown, std::stop_token stop) {
  const bool ambiguous = IdentityAmbiguous(device.identity, othersKnown());
  DeviceRunReport report;
  report.device = device;
  report.identityAmbiguous = ambiguous;
  report.started = std::chrono::system_clock::now();
  // The duration comes from the monotonic clock, as the system clock may be set during the run.
  // Both start after the wait for a slot, which is therefore not counted.
  const std::int64_t startMs = MonotonicMilliseconds();

  ObserverSink sink(observer_, index);
  DeviceRunHost host(device.path, othersKnown, stop, sink);
  DeviceChannel channel(backend_);
  // The run's own device and nothing else: it never switches to another interface, not even a
  // twin, when its own is gone.
  DeviceList list;
  list.ApplySettings(settings_);
  list.SelectOnly(device.identity, device.path);
  list.RefreshDeviceList(backend_);
  host.DeviceListRefilled(list);
  // The product stays empty when the device's path is no longer listed.
  for (const HidInterfaceInfo& info : backend_.Enumerate(list.vendorId(), list.productId())) {
    if (info.path == device.path) report.product = info.product;
  }
  if (ambiguous) {
    host.AddNote(device.identity.serialNumber.empty()
                     ? "Identity ambiguous: other devices have neither a serial number nor a "
                       "location either"
                     : "Identity ambiguous: other devices share serial number " +
                           device.identity.serialNumber + " and none has a location");
  }
  DeviceOperations operations({channel, list, backend_, image_, settings_, texts_, host});

  // Above 0 means go on, so that without the version query the upgrade can start straight away.
  int result = 1;
  if (options_.skipCurrent) {
    result = operations.RunVersionQuery();
    if (result > 0) {
      report.versionsBefore = FirmwareVersions{operations.versionsRead()[0],
                                               operations.versionsRead()[1]};
    }
  }
  const bool current = result > 0 && RunsImageVersion(operations.versionsRead(), image_.header);
  if (result > 0 && !current) result = operations.RunUpgrade();
  if (result == kOperationStopped) operations.AfterStop();

  // The order matters: a current device also has a result above 0, so it must be picked out before
  // success, and an unconfirmed restart is asked about only once stop and success are ruled out.
  report.result = result == kOperationStopped         ? DeviceResult::kStopped
                  : current                           ? DeviceResult::kCurrent
                  : result > 0                        ? DeviceResult::kSuccess
                  : operations.restartUnconfirmed() ? DeviceResult::kUnconfirmed
                                                      : DeviceResult::kFailed;
  // The download's bytes are all in once the step after it has begun.
  const std::string verifyStep = StepName(texts_.GetUiText(kTextDownloadCompleted));
  // The whole code size or 0: a run that fails during the download counts nothing, one that fails
  // after it still counts in full.
  for (const std::string& step : host.steps()) {
    if (step == verifyStep && report.result != DeviceResult::kCurrent) report.bytes = image_.codeSize;
  }
  if (report.result != DeviceResult::kSuccess && report.result != DeviceResult::kCurrent) {
    report.failedStep = host.failedStep();
    for (const std::string& line : host.failureLines()) {
      report.reason += (report.reason.empty() ? "" : "\n") + line;
    }
  }
  report.log = host.lines();
  report.returnedPath = operations.returnedPath();
  report.ended = std::chrono::system_clock::now();
  report.durationMs = MonotonicMilliseconds() - startMs;
  return report;
}

}  // namespace tovikdfu
