#pragma once

// The layout of a package at the end of the tool's executable, shared by the reader and the
// packaging step so that both always agree:
//
//   executable | caption (128) | image ^ byteMask (m) | settings ^ byteMask (n)
//   | m ^ lengthMask (u32) | n ^ lengthMask (u32) | checksum (1) | 3 bytes not read
//
// The checksum byte is the complement of the 8-bit sum of every byte before it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovikdfu {

inline constexpr std::uint32_t lengthMask = 0x5A3C96E1;
inline constexpr std::uint8_t byteMask = 0xA5;

inline constexpr std::size_t kCaptionBytes = 128;
inline constexpr std::size_t kLengthFieldBytes = 8;  // image length, then settings length
inline constexpr std::size_t kChecksumTailBytes = 4;  // checksum byte and three unread bytes

// Complement of the 8-bit wrapping sum of `bytes`.
std::uint8_t PackageChecksum(std::span<const std::uint8_t> bytes);

// XORs each byte of `from` with byteMask into `to` (which may be `from` itself).
void ScrambleInto(std::span<const std::uint8_t> from, std::span<std::uint8_t> to);

}  // namespace tovikdfu
