#include "package/image_hash.h"

#include <algorithm>
#include <array>
#include <optional>

#include "package/image_tlv.h"

namespace tovikdfu {
namespace {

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
    const auto area = LocateTlvArea(areas, offset, kProtectedTlvMagic);
    if (!area || area->second - offset != protectedTlvSize) return PackageRefusal::kTlvArea;
    if (!ForEachTlvEntry(areas, *area, ignore)) return PackageRefusal::kTlvArea;
    offset = area->second;
  }
  const std::size_t covered = areasAt + offset;
  const auto area = LocateTlvArea(areas, offset, kTlvMagic);
  if (!area) return PackageRefusal::kTlvArea;

  std::optional<ImageHashEntry> sha256;
  std::optional<ImageHashEntry> longer;
  bool damaged = false;
  const bool parsed =
      ForEachTlvEntry(areas, *area, [&](std::uint16_t type, std::size_t value, std::size_t length) {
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
