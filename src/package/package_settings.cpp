/*
 * Converts between PackageSettings and the unscrambled settings block. Both directions use the
 * same fixed offsets, so a change to one needs the same change in the other: ids at 0 and 4,
 * language at 8, buffer size at 9, interval at 11, filter from 13.
 */
#include "package/package_settings.h"

#include <algorithm>
#include <cassert>

#include "package/little_endian.h"

namespace tovikdfu {

PackageSettings DecodeSettings(std::span<const std::uint8_t> block) {
  // The assert is gone in NDEBUG builds, so the caller must have checked the length before.
  assert(block.size() >= kSettingsFixedBytes);
  PackageSettings settings;
  settings.vendorId = ReadLe32(block.subspan<0, 4>());
  settings.productId = ReadLe32(block.subspan<4, 4>());
  settings.language = block[8];
  settings.deviceBufferSize = ReadLe16(block.subspan<9, 2>());
  settings.minimumInterval = ReadLe16(block.subspan<11, 2>());
  const auto text = block.subspan(kSettingsFixedBytes);
  // Without a zero byte, find returns the end and the whole rest becomes the filter; a block of
  // exactly 13 bytes gives an empty one.
  settings.filter.assign(text.begin(), std::find(text.begin(), text.end(), std::uint8_t{0}));
  return settings;
}

std::vector<std::uint8_t> EncodeSettings(const PackageSettings& settings) {
  // No terminator is added: the 6 characters of "&MI_02" make a block of 19 bytes.
  std::vector<std::uint8_t> block(kSettingsFixedBytes + settings.filter.size());
  const std::span<std::uint8_t> out(block);
  WriteLe32(settings.vendorId, out.subspan<0, 4>());
  WriteLe32(settings.productId, out.subspan<4, 4>());
  out[8] = settings.language;
  WriteLe16(settings.deviceBufferSize, out.subspan<9, 2>());
  WriteLe16(settings.minimumInterval, out.subspan<11, 2>());
  std::copy(settings.filter.begin(), settings.filter.end(), block.begin() + kSettingsFixedBytes);
  return block;
}

}  // namespace tovikdfu
