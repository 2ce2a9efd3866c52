#include "package/package_layout.h"

#include <cassert>

namespace tovikdfu {

std::uint8_t PackageChecksum(std::span<const std::uint8_t> bytes) {
  // Byte lanes keep the loop vectorisable; the sum only matters modulo 256.
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : bytes) sum = static_cast<std::uint8_t>(sum + byte);
  return static_cast<std::uint8_t>(~sum);
}

void ScrambleInto(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) {
  assert(to.size() >= from.size());
  for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i] ^ byteMask;
}

}  // namespace tovikdfu
