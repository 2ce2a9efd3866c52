#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovikdfu {

inline constexpr std::uint32_t kImageMagic = 0x96F3B83D;
inline constexpr std::size_t kImageHeaderBytes = 32;

// The MCUboot image header: the first 32 bytes of an image, little-endian.
struct ImageHeader {
  std::uint32_t magic = 0;
  std::uint32_t loadAddress = 0;
  std::uint16_t headerSize = 0;  // start of the body
  std::uint16_t protectedTlvSize = 0;
  std::uint32_t imageSize = 0;  // length of the body
  std::uint32_t flags = 0;
  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;
  std::uint16_t versionRevision = 0;
  std::uint32_t versionBuild = 0;
  std::uint32_t padding = 0;

  bool operator==(const ImageHeader&) const = default;
};

ImageHeader ParseImageHeader(std::span<const std::uint8_t, kImageHeaderBytes> bytes);

}  // namespace tovikdfu
