#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "package/package_settings.h"

namespace tovikdfu {

struct PackageContents {
  std::string caption;  // at most 128 bytes, stored as given
  std::span<const std::uint8_t> image;
  PackageSettings settings;
};

// The executable followed by a package that carries `contents`. Checks only what the layout
// itself needs (caption length, lengths that fit 32 bits); whether the tool will accept the
// result is for the caller to confirm with the reader.
std::vector<std::uint8_t> AppendPackage(std::span<const std::uint8_t> executable,
                                        const PackageContents& contents);

}  // namespace tovikdfu
