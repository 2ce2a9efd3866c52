#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

#include "transport/hid_backend.h"

namespace tovikdfu::testing {

// `node` made unique to this process: the in-use lock is system-wide, and test programs running
// at the same time on one machine must not find each other's devices occupied.
inline std::string DongleNode(std::string_view node) {
  return std::string(node) + "-p" + std::to_string(getpid());
}

// An interface of vendor 0x1915, product 0x520F under a Windows-form path that carries `marker`
// (such as "&mi_02") and DongleNode(node) in the instance part.
inline HidInterfaceInfo DongleInterface(std::string_view marker, std::string_view node,
                                        std::string manufacturer, std::string product) {
  HidInterfaceInfo info;
  info.path = "\\\\?\\hid#vid_1915&pid_520f" + std::string(marker) + "#" + DongleNode(node) +
              "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  info.vendorId = 0x1915;
  info.productId = 0x520F;
  info.manufacturer = std::move(manufacturer);
  info.product = std::move(product);
  return info;
}

}  // namespace tovikdfu::testing
