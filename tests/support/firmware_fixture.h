#pragma once

#include <numeric>

#include "package/firmware_image.h"

namespace tovikdfu::testing {

// An image of `size` bytes with version 2.1.3 build 0x44; only what the upgrade sends matters.
inline FirmwareImage MakeFirmware(int size) {
  FirmwareImage image;
  image.header.loadAddress = 0x00012000;
  image.header.versionMajor = 2;
  image.header.versionMinor = 1;
  image.header.versionRevision = 3;
  image.header.versionBuild = 0x44;
  image.data.resize(static_cast<std::size_t>(size));
  std::iota(image.data.begin(), image.data.end(), std::uint8_t{7});
  image.codeSize = size;
  image.codeCrc32 = ImageCrc32(image.data);
  return image;
}

}  // namespace tovikdfu::testing
