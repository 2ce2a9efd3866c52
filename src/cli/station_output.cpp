#include "cli/station_output.h"

namespace tovikdfu::cli {

void StationOutput::End(const ResultCounts& counts, std::ostream& out, std::ostream& err) {
  out << "station: " << counts.total() << " devices: " << counts[DeviceResult::kSuccess]
      << " success, " << counts[DeviceResult::kFailed] << " failed, "
      << counts[DeviceResult::kCurrent] << " current, " << counts[DeviceResult::kStopped]
      << " stopped\n"
      << std::flush;
  if (recordFailed()) {
    err << "tovikdfu-cli station: the record of " << recordFailures_ << " device"
        << (recordFailures_ == 1 ? "" : "s") << " could not be written\n";
  }
}

}  // namespace tovikdfu::cli
