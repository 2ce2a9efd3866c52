#pragma once

// The image's CRC-32 by carry-less multiplication: the bytes are folded 128 bits at a time
// instead of looked up one at a time, about ten times the speed of a table. Processors without
// the instructions get the same results from zlib.

#include <cstdint>
#include <span>

namespace tovikdfu {

// The standard reflected CRC-32 (zlib, IEEE 802.3) continued over `bytes`: 0 starts a new one,
// and Crc32Update(Crc32Update(0, a), b) is the CRC-32 of a followed by b.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Writes each byte of `from` XOR byteMask into `to` (at least as long), adds the bytes of `from`
// to `byteSum` (modulo 256) and continues `crc` over the written bytes, reading `from` once.
void UnscrambleSumCrc32(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                        std::uint8_t& byteSum, std::uint32_t& crc);

}  // namespace tovikdfu
