#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/device_list.h"

namespace tovikdfu {

enum class DeviceResult {
  kSuccess,  // upgraded and confirmed back with the image's version
  kFailed,   // a step failed; the failure lines say why
  kCurrent,  // it already ran the image's version (Controller or App), so it was left alone
  kStopped,  // the station was stopped before the device's run ended
  // Upgraded, and a device came back with the image's version, but its identity cannot prove
  // that it is the device restarted (twins without a location): not a success.
  kUnconfirmed,
};

// "success", "failed", "current", "stopped", "unconfirmed".
std::string_view DeviceResultName(DeviceResult result);

// How many device attempts ended with each result.
class ResultCounts {
 public:
  void Add(DeviceResult result) { ++counts_[static_cast<std::size_t>(result)]; }
  int operator[](DeviceResult result) const { return counts_[static_cast<std::size_t>(result)]; }
  int total() const { return counts_[0] + counts_[1] + counts_[2] + counts_[3] + counts_[4]; }

 private:
  std::array<int, 5> counts_{};
};

struct FirmwareVersions {
  std::string controller;
  std::string app;
};

// One device's finished attempt, as the record keeps it.
struct DeviceRunReport {
  DeviceEntry device;
  std::string product;
  // Other devices present share its serial number and none has a location, so a device that
  // restarts may be confused with them.
  bool identityAmbiguous = false;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::int64_t durationMs = 0;
  std::optional<FirmwareVersions> versionsBefore;  // read only when current ones are skipped
  std::int64_t bytes = 0;  // image bytes the device took in full
  DeviceResult result = DeviceResult::kFailed;
  std::string failedStep;  // the step whose lines failed; empty on success and current
  std::string reason;      // the failure lines' text, one per line
  std::vector<std::string> log;  // the plain-text lines
  // Where the device came back after its restart, when its return was proven; else empty.
  std::string returnedPath;
};

}  // namespace tovikdfu
