#include "cli/station_output.h"

#include <string>

namespace tovikdfu::cli {
namespace {

std::string Counted(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

void StationOutput::NoteFinished(int device, DeviceResult result, RecordWrite write) {
  const std::lock_guard lock(mutex_);
  devices_.insert(device);
  attempts_.Add(result);
  if (write == RecordWrite::kFailed) ++recordFailures_;
}

ExitStatus StationOutput::End(std::ostream& out, std::ostream& err) {
  const std::lock_guard lock(mutex_);
  // A device plugged in again (or back from its restart) keeps its number: devices and attempts
  // differ once any device had more than one attempt.
  out << "station: " << Counted(devices_.size(), "device") << ", "
      << Counted(static_cast<std::size_t>(attempts_.total()), "attempt") << ": "
      << attempts_[DeviceResult::kSuccess] << " success, " << attempts_[DeviceResult::kFailed]
      << " failed, " << attempts_[DeviceResult::kCurrent] << " current, "
      << attempts_[DeviceResult::kStopped] << " stopped, " << attempts_[DeviceResult::kUnconfirmed]
      << " unconfirmed\n"
      << std::flush;
  if (recordFailures_ > 0) {
    err << "tovikdfu-cli station: the record of "
        << Counted(static_cast<std::size_t>(recordFailures_), "attempt")
        << " could not be written\n";
  }
  if (attempts_[DeviceResult::kStopped] > 0) return kExitStopped;
  // An unconfirmed return is no success: the device upgraded may not be the one that came back.
  if (attempts_[DeviceResult::kFailed] > 0 || attempts_[DeviceResult::kUnconfirmed] > 0 ||
      recordFailures_ > 0) {
    return kExitFailed;
  }
  return kExitSuccess;
}

}  // namespace tovikdfu::cli
