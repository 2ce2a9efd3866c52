#include <zlib.h>

#include "package/image_crc32.h"

namespace tovikdfu {

// Where ISA-L is not built (Windows), zlib's CRC-32: the same sum at a lower rate.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace tovikdfu
