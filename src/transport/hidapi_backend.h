#pragma once

#include <filesystem>

#include "transport/failure_reason.h"
#include "transport/hid_backend.h"

namespace tovikdfu {

// The system's HID interfaces through hidapi (hidraw on Linux). On Linux every interface is
// presented under a Windows-form path, so that filters written for Windows paths select it.
// hidapi initialises itself on first use and is left initialised for the life of the process,
// so that any number of these backends can exist side by side, used from any number of threads.
class HidapiBackend : public HidBackend {
 public:
  // `sysfsRoot` is where the Linux device tree is read for each interface's location.
  explicit HidapiBackend(std::filesystem::path sysfsRoot = "/sys") : sysfsRoot_(std::move(sysfsRoot)) {}

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  HidOpenResult Open(const std::string& path) override;
  // hidapi's reason when the latest listing could not look, such as a Windows HID service that
  // does not answer or the system's HID libraries missing.
  std::string ListingFailure() const override;

 private:
  std::filesystem::path sysfsRoot_;
  FailureReason listingFailure_;
};

}  // namespace tovikdfu
