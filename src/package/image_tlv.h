#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "package/little_endian.h"

namespace tovikdfu {

inline constexpr std::uint16_t kProtectedTlvMagic = 0x6908;
inline constexpr std::uint16_t kTlvMagic = 0x6907;
inline constexpr std::size_t kTlvInfoBytes = 4;   // u16 magic, u16 total size including this info
inline constexpr std::size_t kTlvEntryBytes = 4;  // u16 type, u16 length, then the value

// The byte range [begin, end) of a TLV area's entries within `bytes`.
using TlvArea = std::pair<std::size_t, std::size_t>;

inline std::uint16_t TlvLe16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return ReadLe16(bytes.subspan(offset).first<2>());
}

// The area whose info header is at `offset`, when it has the expected magic and lies inside
// `bytes`.
inline std::optional<TlvArea> LocateTlvArea(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            std::uint16_t magic) {
  if (offset > bytes.size() || bytes.size() - offset < kTlvInfoBytes) return std::nullopt;
  if (TlvLe16At(bytes, offset) != magic) return std::nullopt;
  const std::size_t total = TlvLe16At(bytes, offset + 2);
  if (total < kTlvInfoBytes || total > bytes.size() - offset) return std::nullopt;
  return TlvArea{offset + kTlvInfoBytes, offset + total};
}

// Calls visit(type, valueOffset, length) for every entry of `area`; false when the entries do
// not fill the area exactly.
template <typename Visit>
bool ForEachTlvEntry(std::span<const std::uint8_t> bytes, TlvArea area, Visit visit) {
  auto [offset, end] = area;
  while (offset < end) {
    if (end - offset < kTlvEntryBytes) return false;
    const std::uint16_t type = TlvLe16At(bytes, offset);
    const std::size_t length = TlvLe16At(bytes, offset + 2);
    offset += kTlvEntryBytes;
    if (length > end - offset) return false;
    visit(type, offset, length);
    offset += length;
  }
  return true;
}

}  // namespace tovikdfu
