#pragma once

// Interfaces served by other processes over UNIX sockets. A directory holds, for each
// interface, NAME.json (its description) beside NAME.sock (a listening stream socket); every
// report travels as exactly 64 data bytes each way. docs/emulated-devices.md has the details.

#include <filesystem>

#include "transport/hid_backend.h"

namespace tovikdfu {

class EmulatedBackend : public HidBackend {
 public:
  explicit EmulatedBackend(std::filesystem::path directory) : directory_(std::move(directory)) {}

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  HidOpenResult Open(const std::string& path) override;

 private:
  struct Listed {
    HidInterfaceInfo info;
    std::filesystem::path socket;
  };
  std::vector<Listed> ListInterfaces() const;

  std::filesystem::path directory_;
};

}  // namespace tovikdfu
