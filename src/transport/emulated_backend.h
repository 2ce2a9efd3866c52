#pragma once

// Interfaces served by other processes over UNIX sockets or loopback TCP. A directory holds,
// for each interface, NAME.json (its description, which may name a TCP port on 127.0.0.1)
// beside NAME.sock (a listening stream socket); every report travels as exactly 64 data bytes
// each way. docs/emulated-devices.md has the details.

#include <cstdint>
#include <filesystem>
#include <optional>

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
    std::filesystem::path socket;          // empty when there is no NAME.sock
    std::optional<std::uint16_t> tcpPort;  // the description's tcp_port, if it has one
  };
  std::vector<Listed> ListInterfaces() const;

  std::filesystem::path directory_;
};

}  // namespace tovikdfu
