/*
 * Unscrambles bytes while summing them in their scrambled form, then continues the CRC-32 over the
 * unscrambled result.
 */
#include "package/image_crc32.h"

#include <cassert>
#include <cstddef>

#include "package/package_layout.h"

namespace tovikdfu {

void UnscrambleSumCrc32(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                        std::uint8_t& byteSum, std::uint32_t& crc) {
  assert(to.size() >= from.size());
  std::uint8_t sum = byteSum;
  for (std::size_t i = 0; i < from.size(); ++i) {
    sum = static_cast<std::uint8_t>(sum + from[i]);
    to[i] = from[i] ^ byteMask;
  }
  byteSum = sum;
  // `to` may be longer than `from`, so only the part just written is summed.
  crc = Crc32Update(crc, to.first(from.size()));
}

}  // namespace tovikdfu
