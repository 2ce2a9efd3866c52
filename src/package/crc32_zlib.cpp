#include <zlib.h>

#include "package/image_crc32.h"

namespace tovikdfu {

// Where ISA-L is not built (Windows), zlib's CRC-32: the same sum at a lower rate.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib takes a null buffer as a question for the initial value and answers 0, and an empty
  // span may well have no buffer.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace tovikdfu
