#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovikdfu {

// The settings block of a package. The defaults are those of a tool that has not loaded its
// package yet; a successful load overwrites every field.
struct PackageSettings {
  std::uint32_t vendorId = 0x046D;  // only the low 16 bits reach device discovery
  std::uint32_t productId = 0xC077;
  std::uint8_t language = 0;  // 0: Chinese texts, anything else: English
  std::uint16_t deviceBufferSize = 256;
  std::uint16_t minimumInterval = 0;  // milliseconds
  std::string filter = "&MI_02";      // a device path must contain it to be listed

  bool operator==(const PackageSettings&) const = default;
};

// Bytes before the filter text: ids, language, buffer size and interval.
inline constexpr std::size_t kSettingsFixedBytes = 13;

// Reads an unscrambled settings block of at least kSettingsFixedBytes bytes. The filter runs
// to the first zero byte or to the end of the block.
PackageSettings DecodeSettings(std::span<const std::uint8_t> block);

// The block DecodeSettings reads back as `settings`, for a filter without zero bytes.
std::vector<std::uint8_t> EncodeSettings(const PackageSettings& settings);

}  // namespace tovikdfu
