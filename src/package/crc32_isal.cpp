#include <isa-l/crc.h>

#include "package/image_crc32.h"

namespace tovikdfu {

// ISA-L folds the bytes with carry-less multiplication where the processor has it, about three
// times zlib's rate here; that keeps the CRC-32 a small share of a load the hash dominates.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace tovikdfu
