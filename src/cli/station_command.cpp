#include "cli/station_command.h"

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "oplog/terminal_log.h"
#include "station/station_record.h"
#include "station/station_run.h"

namespace tovikdfu::cli {
namespace {

// "[1-1.4 SN0042]": the location and serial number that are known, else the path.
std::string IdentityPrefix(const DeviceEntry& device) {
  std::string text = device.identity.location;
  if (!device.identity.serialNumber.empty()) {
    text += (text.empty() ? "" : " ") + device.identity.serialNumber;
  }
  return "[" + (text.empty() ? device.path : text) + "] ";
}

// Prints the devices' lines whole and one at a time, and each device's result as it finishes.
class PrefixedLines : public StationObserver {
 public:
  PrefixedLines(const std::vector<DeviceEntry>& devices, bool colours, std::ostream& out,
                std::ostream& err)
      : colours_(colours), out_(out), err_(err) {
    for (const DeviceEntry& device : devices) prefixes_.push_back(IdentityPrefix(device));
  }

  void DeviceLine(int device, const std::vector<StyledPiece>& line) override {
    const std::string text = TerminalText({false, line}, colours_);
    const std::lock_guard lock(mutex_);
    out_ << prefixes_[static_cast<std::size_t>(device)] << text << "\n" << std::flush;
  }
  void DeviceProgress(int, int) override {}
  void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) override {
    const std::lock_guard lock(mutex_);
    out_ << prefixes_[static_cast<std::size_t>(device)] << "result: " << DeviceResultName(report.result);
    if (!report.failedStep.empty()) out_ << " (" << report.failedStep << ")";
    if (report.identityAmbiguous) out_ << ", identity ambiguous";
    out_ << "\n" << std::flush;
    if (write == RecordWrite::kFailed) {
      err_ << "tovikdfu-cli station: the record of " << prefixes_[static_cast<std::size_t>(device)]
           << "could not be written\n";
      recordFailed_ = true;
    }
  }
  bool recordFailed() const { return recordFailed_; }

 private:
  bool colours_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::string> prefixes_;
  std::mutex mutex_;
  bool recordFailed_ = false;  // written under mutex_, read once every run has ended
};

}  // namespace

int RunStation(const StationRequest& request, HidBackend& backend, std::stop_token stop,
               std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(request.package, "station", err);
  if (!package) return kExitRefused;

  DeviceList list;
  list.ApplySettings(package->settings);
  list.RefreshDeviceList(backend);
  if (list.count() == 0) {
    err << "tovikdfu-cli station: no device of the package is present (tovikdfu-cli list)\n";
    return kExitUsage;
  }
  std::unique_ptr<StationRecord> record;
  if (!request.record.empty()) {
    try {
      record = std::make_unique<StationRecord>(request.record, package->image);
    } catch (const std::system_error& error) {
      err << "tovikdfu-cli station: cannot open the record: " << error.what() << "\n";
      return kExitFailed;
    }
  }

  UiTexts texts{package->settings.language};
  PrefixedLines observer(list.entries(), request.colours, out, err);
  StationRun station(backend, package->image, package->settings, texts,
                     {request.jobs, request.skipCurrent}, observer, record.get());
  const std::vector<DeviceRunReport> reports = station.Run(list.entries(), stop);

  int counts[4] = {};
  for (const DeviceRunReport& report : reports) ++counts[static_cast<int>(report.result)];
  out << "station: " << reports.size() << " devices: "
      << counts[static_cast<int>(DeviceResult::kSuccess)] << " success, "
      << counts[static_cast<int>(DeviceResult::kFailed)] << " failed, "
      << counts[static_cast<int>(DeviceResult::kCurrent)] << " current, "
      << counts[static_cast<int>(DeviceResult::kStopped)] << " stopped\n"
      << std::flush;
  if (counts[static_cast<int>(DeviceResult::kStopped)] > 0) return kExitStopped;
  if (counts[static_cast<int>(DeviceResult::kFailed)] > 0 || observer.recordFailed()) {
    return kExitFailed;
  }
  return kExitSuccess;
}

}  // namespace tovikdfu::cli
