#include "station/station_run.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "protocol/device_operations.h"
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

bool SameVersion(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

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

bool IdentityAmbiguous(const std::vector<DeviceEntry>& devices, std::size_t index) {
  const DeviceIdentity& mine = devices[index].identity;
  if (!mine.location.empty()) return false;
  for (std::size_t other = 0; other < devices.size(); ++other) {
    if (other != index && devices[other].identity.location.empty() &&
        devices[other].identity.serialNumber == mine.serialNumber) {
      return true;
    }
  }
  return false;
}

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
  std::vector<DeviceRunReport> reports(devices.size());
  std::vector<bool> ambiguous(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    ambiguous[i] = IdentityAmbiguous(devices, i);
    observer_.DeviceAdded(static_cast<int>(i), devices[i], ambiguous[i]);
  }
  std::vector<std::jthread> runs;
  runs.reserve(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    runs.emplace_back([&, i] {
      reports[i] = RunOne(static_cast<int>(i), devices[i], ambiguous[i], stop);
    });
  }
  // Joined here, before the threads' own destruction would ask them to stop.
  for (std::jthread& run : runs) run.join();
  return reports;
}

DeviceRunReport StationRun::RunOne(int device, const DeviceEntry& entry, bool ambiguous,
                                   std::stop_token stop) {
  std::stop_source own;
  const std::stop_callback fromStation(stop, [&own] { own.request_stop(); });
  // Waiting for a slot ends early on a stop: the run then only writes its stop lines.
  bool holdsSlot = false;
  while (!(holdsSlot = slots_.try_acquire_for(std::chrono::milliseconds(20))) &&
         !own.stop_requested()) {
  }
  DeviceRunReport report = RunDevice(device, entry, ambiguous, own.get_token());
  const RecordWrite write = record_ == nullptr        ? RecordWrite::kNoRecord
                            : record_->Append(report) ? RecordWrite::kWritten
                                                      : RecordWrite::kFailed;
  observer_.DeviceFinished(device, report, write);
  // Only now: to its observer, a device runs from its first line until it has finished.
  if (holdsSlot) slots_.release();
  return report;
}

DeviceRunReport StationRun::RunDevice(int index, const DeviceEntry& device, bool ambiguous,
                                      std::stop_token stop) {
  DeviceRunReport report;
  report.device = device;
  report.identityAmbiguous = ambiguous;
  report.started = std::chrono::system_clock::now();
  const std::int64_t startMs = MonotonicMilliseconds();

  ObserverSink sink(observer_, index);
  DeviceRunHost host(device.path, stop, sink);
  DeviceChannel channel(backend_);
  DeviceList list;
  list.ApplySettings(settings_);
  list.SelectOnly(device.identity);
  list.RefreshDeviceList(backend_);
  host.DeviceListRefilled(list);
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

  int result = 1;
  if (options_.skipCurrent) {
    result = operations.RunVersionQuery();
    if (result > 0) {
      report.versionsBefore = FirmwareVersions{operations.versionsRead()[0],
                                               operations.versionsRead()[1]};
    }
  }
  const bool current = result > 0 && report.versionsBefore &&
                       SameVersion(report.versionsBefore->app, FormatImageVersion(image_.header));
  if (result > 0 && !current) result = operations.RunUpgrade();
  if (result == kOperationStopped) operations.AfterStop();

  report.result = result == kOperationStopped ? DeviceResult::kStopped
                  : current                   ? DeviceResult::kCurrent
                  : result > 0                ? DeviceResult::kSuccess
                                              : DeviceResult::kFailed;
  // The download's bytes are all in once the step after it has begun.
  const std::string verifyStep = StepName(texts_.GetUiText(kTextDownloadCompleted));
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
  report.ended = std::chrono::system_clock::now();
  report.durationMs = MonotonicMilliseconds() - startMs;
  return report;
}

}  // namespace tovikdfu
