#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "transport/hid_backend.h"

namespace tovikdfu::reliability {

// One report between the tool and a device path.
struct WireReport {
  bool fromTool;  // an output report the device took; otherwise an input report the tool read
  Report data;
};

// A backend in front of another that keeps, per device path, every report the tool wrote and
// the device took and every report the tool read. What a device received and answered stays
// known after the device itself is gone.
// Threads: as the backend it fronts; connections may be used from several threads at once.
class WireRecordingBackend : public HidBackend {
 public:
  explicit WireRecordingBackend(HidBackend& inner) : inner_(inner) {}

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId,
                                          std::uint16_t productId) override {
    return inner_.Enumerate(vendorId, productId);
  }
  HidOpenResult Open(const std::string& path) override;

  // The reports that passed on `path`, oldest first.
  std::vector<WireReport> Traffic(const std::string& path);

  // Called by the connections it opened.
  void Keep(const std::string& path, bool fromTool, std::span<const std::uint8_t> data);

 private:
  HidBackend& inner_;
  std::mutex mutex_;
  std::map<std::string, std::vector<WireReport>> traffic_;
};

}  // namespace tovikdfu::reliability
