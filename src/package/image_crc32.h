#pragma once

// The image's CRC-32, shown to the operator and announced to the device. The package load reads
// each piece of the image once: unscrambled, summed and CRC-summed while it is in cache.

#include <cstdint>
#include <span>

namespace tovikdfu {

// The standard reflected CRC-32 (zlib, IEEE 802.3) continued over `bytes`: 0 starts a new one,
// and Crc32Update(Crc32Update(0, a), b) is the CRC-32 of a followed by b.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Writes each byte of `from` XOR byteMask into `to` (at least as long), adds the bytes of `from`
// to `byteSum` (modulo 256) and continues `crc` over the written bytes.
void UnscrambleSumCrc32(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                        std::uint8_t& byteSum, std::uint32_t& crc);

}  // namespace tovikdfu
