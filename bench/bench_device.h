#pragma once

// What the device benchmarks share: the dongle's interface and a synthetic image.

#include <unistd.h>

#include <numeric>
#include <string>

#include "package/firmware_image.h"
#include "transport/hid_backend.h"

namespace tovikdfu::bench {

// The path carries the process id, as the in-use lock is system-wide: two benchmark runs at once
// each own their dongle.
inline HidInterfaceInfo DongleInterface() {
  HidInterfaceInfo info;
  info.path = "\\\\?\\hid#vid_1915&pid_520f&mi_02#bench-p" + std::to_string(getpid()) +
              "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  info.vendorId = 0x1915;
  info.productId = 0x520F;
  return info;
}

// `size` bytes counting up, with their code size and CRC-32; version 0.0.0.0.
inline FirmwareImage SyntheticImage(int size) {
  FirmwareImage image;
  image.data.resize(static_cast<std::size_t>(size));
  std::iota(image.data.begin(), image.data.end(), std::uint8_t{1});
  image.codeSize = size;
  image.codeCrc32 = ImageCrc32(image.data);
  return image;
}

}  // namespace tovikdfu::bench
