#pragma once

#include "transport/hid_backend.h"

namespace tovikdfu {

// The system's HID interfaces through hidapi (hidraw on Linux). On Linux every interface is
// presented under a Windows-form path, so that filters written for Windows paths select it.
// hidapi initialises itself on first use and is left initialised for the life of the process,
// so that any number of these backends can exist side by side.
class HidapiBackend : public HidBackend {
 public:
  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
};

}  // namespace tovikdfu
