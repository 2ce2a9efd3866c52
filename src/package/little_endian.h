/*
 * Converts between integers and byte spans of fixed length by shifting, so the result does not
 * depend on the host's byte order.
 */
#pragma once

// Multi-byte fields of the package, the image and the device protocol are little-endian.

#include <cstdint>
#include <span>

namespace tovikdfu {

inline std::uint16_t ReadLe16(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t ReadLe32(std::span<const std::uint8_t, 4> bytes) {
  // Widened before shifting: as an int, a top byte of 0x80 or more shifted by 24 would reach the
  // sign bit.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void WriteLe16(std::uint16_t value, std::span<std::uint8_t, 2> out) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteLe32(std::uint32_t value, std::span<std::uint8_t, 4> out) {
  // 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tovikdfu
