#include "package/image_hash.h"

#include <algorithm>
#include <array>
#include <optional>

#include "package/little_endian.h"

namespace tovikdfu {
namespace {

constexpr std::uint16_t kProtectedTlvMagic = 0x6908;
constexpr std::uint16_t kTlvMagic = 0x6907;
constexpr std::size_t kTlvInfoBytes = 4;    // u16 magic, u16 total size including this info
constexpr std::size_t kTlvEntryBytes = 4;   // u16 type, u16 length, then the value

struct HashTlvType {
  std::uint16_t type;
  std::size_t length;
  HashAlgorithm algorithm;
};
constexpr std::array<HashTlvType, 3> kHashTlvTypes{{
    {0x10, 32, HashAlgorithm::kSha256},
    {0x11, 48, HashAlgorithm::kSha384},
    {0x12, 64, HashAlgorithm::kSha512},
}};

std::uint16_t Le16At(std::span<const std::uint8_t> image, std::size_t offset) {
  return ReadLe16(image.subspan(offset).first<2>());
}

// The byte range [begin, end) of an area's entries, when its info header at `offset` has the
// expected magic and the area lies inside the image.
std::optional<std::pair<std::size_t, std::size_t>> LocateArea(std::span<const std::uint8_t> image,
                                                              std::size_t offset,
                                                              std::uint16_t magic) {
  if (offset > image.size() || image.size() - offset < kTlvInfoBytes) return std::nullopt;
  if (Le16At(image, offset) != magic) return std::nullopt;
  const std::size_t total = Le16At(image, offset + 2);
  if (total < kTlvInfoBytes || total > image.size() - offset) return std::nullopt;
  return std::make_pair(offset + kTlvInfoBytes, offset + total);
}

// Calls visit(type, valueOffset, length) for every entry; false when the entries do not fill
// the area exactly.
template <typename Visit>
bool ForEachEntry(std::span<const std::uint8_t> image, std::pair<std::size_t, std::size_t> area,
                  Visit visit) {
  auto [offset, end] = area;
  while (offset < end) {
    if (end - offset < kTlvEntryBytes) return false;
    const std::uint16_t type = Le16At(image, offset);
    const std::size_t length = Le16At(image, offset + 2);
    offset += kTlvEntryBytes;
    if (length > end - offset) return false;
    visit(type, offset, length);
    offset += length;
  }
  return true;
}

}  // namespace

std::string_view HashAlgorithmName(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha256:
      return "sha256";
    case HashAlgorithm::kSha384:
      return "sha384";
    case HashAlgorithm::kSha512:
      return "sha512";
    case HashAlgorithm::kNone:
      break;
  }
  return "none";
}

PackageRefusal FindImageHash(std::span<const std::uint8_t> image, const ImageHeader& header,
                             ImageHashEntry& entry) {
  const std::size_t bodyEnd = std::size_t{header.headerSize} + header.imageSize;
  if (bodyEnd > image.size()) return PackageRefusal::kTlvArea;
  return FindImageHashBehindBody(image.subspan(bodyEnd), bodyEnd, header.protectedTlvSize, entry);
}

PackageRefusal FindImageHashBehindBody(std::span<const std::uint8_t> areas, std::size_t areasAt,
                                       std::uint16_t protectedTlvSize, ImageHashEntry& entry) {
  std::size_t offset = 0;
  const auto ignore = [](std::uint16_t, std::size_t, std::size_t) {};
  if (protectedTlvSize != 0) {
    const auto area = LocateArea(areas, offset, kProtectedTlvMagic);
    if (!area || area->second - offset != protectedTlvSize) return PackageRefusal::kTlvArea;
    if (!ForEachEntry(areas, *area, ignore)) return PackageRefusal::kTlvArea;
    offset = area->second;
  }
  const std::size_t covered = areasAt + offset;
  const auto area = LocateArea(areas, offset, kTlvMagic);
  if (!area) return PackageRefusal::kTlvArea;

  std::optional<ImageHashEntry> sha256;
  std::optional<ImageHashEntry> longer;
  bool damaged = false;
  const bool parsed =
      ForEachEntry(areas, *area, [&](std::uint16_t type, std::size_t value, std::size_t length) {
        const auto known = std::find_if(kHashTlvTypes.begin(), kHashTlvTypes.end(),
                                        [type](const HashTlvType& t) { return t.type == type; });
        if (known == kHashTlvTypes.end()) return;
        if (length != known->length) {
          damaged = true;
          return;
        }
        auto& slot = known->algorithm == HashAlgorithm::kSha256 ? sha256 : longer;
        if (!slot) slot = ImageHashEntry{known->algorithm, areasAt + value, length, covered};
      });
  if (!parsed || damaged) return PackageRefusal::kTlvArea;
  if (!sha256 && !longer) return PackageRefusal::kNoImageHash;
  entry = sha256 ? *sha256 : *longer;
  return PackageRefusal::kNone;
}

int ImageDigestMatches(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> expected,
                       HashAlgorithm algorithm) {
  if (bytes.empty()) return 0;
  PieceDigest digest(algorithm);
  digest.Add(bytes);
  return digest.Matches(expected);
}

}  // namespace tovikdfu
