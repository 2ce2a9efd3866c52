#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "package/little_endian.h"

namespace tovikdfu {

inline constexpr std::uint16_t kProtectedTlvMagic = 0x6908;
inline constexpr std::uint16_t kTlvMagic = 0x6907;
inline constexpr std::size_t kTlvInfoBytes = 4;   // u16 magic, u16 total size including this info
inline constexpr std::size_t kTlvEntryBytes = 4;  // u16 type, u16 length, then the value

// The entry types the tool reads, as MCUboot's image.h numbers them.
inline constexpr std::uint16_t kKeyHashTlv = 0x01;    // a digest of the signing key
inline constexpr std::uint16_t kPublicKeyTlv = 0x02;  // the signing key itself
inline constexpr std::uint16_t kSha256Tlv = 0x10;
inline constexpr std::uint16_t kSha384Tlv = 0x11;
inline constexpr std::uint16_t kSha512Tlv = 0x12;
inline constexpr std::uint16_t kRsa2048PssTlv = 0x20;
inline constexpr std::uint16_t kEcdsa224Tlv = 0x21;  // no longer checked by MCUboot
inline constexpr std::uint16_t kEcdsaTlv = 0x22;     // P-256 or P-384, as the bootloader's key is
inline constexpr std::uint16_t kRsa3072PssTlv = 0x23;
inline constexpr std::uint16_t kEd25519Tlv = 0x24;
inline constexpr std::uint16_t kPureSignatureTlv = 0x25;  // Ed25519 over the image, not its hash

// Why the TLV areas behind an image's body cannot be read whole.
enum class TlvAreasFault {
  kNone,
  kBodyPastEnd,  // the header's sizes put the end of the body past the end of the image
  kCutShort,     // the image ends before an area's info header or its announced end
  kDamaged,      // a wrong magic or size, or entries that do not fill their area exactly
};

namespace tlv_detail {

// The byte range [begin, end) of a TLV area's entries.
using TlvArea = std::pair<std::size_t, std::size_t>;

inline std::uint16_t Le16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return ReadLe16(bytes.subspan(offset).first<2>());
}

inline TlvAreasFault LocateArea(std::span<const std::uint8_t> bytes, std::size_t offset,
                                std::uint16_t magic, TlvArea& area) {
  if (offset > bytes.size() || bytes.size() - offset < kTlvInfoBytes) {
    return TlvAreasFault::kCutShort;
  }
  const std::size_t total = Le16At(bytes, offset + 2);
  if (Le16At(bytes, offset) != magic || total < kTlvInfoBytes) return TlvAreasFault::kDamaged;
  if (total > bytes.size() - offset) return TlvAreasFault::kCutShort;
  area = {offset + kTlvInfoBytes, offset + total};
  return TlvAreasFault::kNone;
}

template <typename Visit>
bool ForEachEntry(std::span<const std::uint8_t> bytes, TlvArea area, Visit& visit) {
  auto [offset, end] = area;
  while (offset < end) {
    if (end - offset < kTlvEntryBytes) return false;
    const std::uint16_t type = Le16At(bytes, offset);
    const std::size_t length = Le16At(bytes, offset + 2);
    offset += kTlvEntryBytes;
    if (length > end - offset) return false;
    visit(type, offset, length);
    offset += length;
  }
  return true;
}

}  // namespace tlv_detail

// Walks the TLV areas as MCUboot does: the protected area when the header announces one (and then
// exactly as large as the header says), then the unprotected area, as one run of entries.
// `areas` holds the image's bytes from the end of its body on; visit(type, valueOffset, length)
// is called for each entry, its offset counted within `areas`. Entries visited before a fault
// is found are not taken back.
template <typename Visit>
TlvAreasFault WalkTlvAreas(std::span<const std::uint8_t> areas, std::uint16_t protectedTlvSize,
                           Visit visit) {
  std::size_t offset = 0;
  tlv_detail::TlvArea area;
  if (protectedTlvSize != 0) {
    if (const auto fault = tlv_detail::LocateArea(areas, 0, kProtectedTlvMagic, area);
        fault != TlvAreasFault::kNone) {
      return fault;
    }
    if (area.second != protectedTlvSize || !tlv_detail::ForEachEntry(areas, area, visit)) {
      return TlvAreasFault::kDamaged;
    }
    offset = area.second;
  }
  if (const auto fault = tlv_detail::LocateArea(areas, offset, kTlvMagic, area);
      fault != TlvAreasFault::kNone) {
    return fault;
  }
  return tlv_detail::ForEachEntry(areas, area, visit) ? TlvAreasFault::kNone
                                                      : TlvAreasFault::kDamaged;
}

}  // namespace tovikdfu
