#pragma once

#include "transport/hid_backend.h"

namespace tovikdfu {

// The system's HID interfaces through hidapi (hidraw on Linux). On Linux every interface is
// presented under a Windows-form path, so that filters written for Windows paths select it.
class HidapiBackend : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
};

}  // namespace tovikdfu
