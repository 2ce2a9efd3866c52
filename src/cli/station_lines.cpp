/*
 * Writes what devices report as whole lines, each behind its device's prefix. DeviceAdded stores
 * the prefix under the device's number and the later calls look it up, so a device has to be added
 * before it reports. Holding the mutex for a whole line keeps the output of devices running side
 * by side from mixing.
 */
#include "cli/station_lines.h"

#include "cli/listing_failure.h"
#include "oplog/terminal_log.h"

namespace tovikdfu::cli {

std::string IdentityPrefix(const DeviceEntry& device) {
  std::string text = device.identity.location;
  if (!device.identity.serialNumber.empty()) {
    text += (text.empty() ? "" : " ") + device.identity.serialNumber;
  }
  return "[" + (text.empty() ? device.path : text) + "] ";
}

void StationLines::ListingFailed(const std::string& failure) {
  const std::lock_guard lock(mutex_);
  out_ << "station: " << ListingFailureText(failure) << "\n" << std::flush;
}

void StationLines::DeviceAdded(int device, const DeviceEntry& entry, bool) {
  const std::lock_guard lock(mutex_);
  prefixes_[device] = IdentityPrefix(entry);
}

void StationLines::DeviceLine(int device, const std::vector<StyledPiece>& line) {
  // Rendered before locking, so other devices wait only for the output itself.
  const std::string text = TerminalText({false, line}, colours_);
  const std::lock_guard lock(mutex_);
  out_ << prefixes_[device] << text << "\n" << std::flush;
}

void StationLines::DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) {
  // Comes before the lock because it takes the base class's own mutex; the two are not held
  // together.
  NoteFinished(device, report.result, write);
  const std::lock_guard lock(mutex_);
  out_ << prefixes_[device] << "result: " << DeviceResultName(report.result);
  if (!report.failedStep.empty()) out_ << " (" << report.failedStep << ")";
  if (report.identityAmbiguous) out_ << ", identity ambiguous";
  if (write == RecordWrite::kFailed) out_ << ", not recorded";
  out_ << "\n" << std::flush;
}

}  // namespace tovikdfu::cli
