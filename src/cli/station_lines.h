#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "cli/station_output.h"

namespace tovikdfu::cli {

// "[1-1.4 SN0042] ": the location and serial number that are known, else the path.
std::string IdentityPrefix(const DeviceEntry& device);

// Not on a terminal: each device's lines whole and one at a time behind its identity, and its
// result as it finishes.
class StationLines : public StationOutput {
 public:
  StationLines(bool colours, std::ostream& out) : colours_(colours), out_(out) {}

  void ListingFailed(const std::string& failure) override;
  void DeviceAdded(int device, const DeviceEntry& entry, bool identityAmbiguous) override;
  void DeviceLine(int device, const std::vector<StyledPiece>& line) override;
  void DeviceProgress(int, int) override {}
  void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) override;

 private:
  bool colours_;
  std::ostream& out_;
  std::mutex mutex_;  // guards prefixes_ and out_
  std::map<int, std::string> prefixes_;
};

}  // namespace tovikdfu::cli
