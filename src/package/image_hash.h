#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "package/image_header.h"
#include "package/package_refusal.h"
#include "package/piece_digest.h"

namespace tovikdfu {

// "sha256", "sha384", "sha512", or "none".
std::string_view HashAlgorithmName(HashAlgorithm algorithm);

// Where an image carries its hash and what the hash covers.
struct ImageHashEntry {
  HashAlgorithm algorithm = HashAlgorithm::kNone;
  std::size_t valueOffset = 0;   // of the hash value within the image
  std::size_t valueLength = 0;   // 32, 48 or 64
  std::size_t coveredBytes = 0;  // header, body and protected TLV area
};

// Walks the TLV areas behind header and body: the protected area (when the header announces
// one) and the unprotected area. Gives the first SHA-256 entry, or failing that the first
// SHA-384 or SHA-512 entry, of the unprotected area. Refuses with kTlvArea when an area does
// not parse or runs past the image, and with kNoImageHash when it holds no hash entry.
PackageRefusal FindImageHash(std::span<const std::uint8_t> image, const ImageHeader& header,
                             ImageHashEntry& entry);

// The same from the image's bytes behind its body alone (`areas`, which start at image offset
// `areasAt`, the header's size plus the body's); the entry's offsets count from the image start.
PackageRefusal FindImageHashBehindBody(std::span<const std::uint8_t> areas, std::size_t areasAt,
                                       std::uint16_t protectedTlvSize, ImageHashEntry& entry);

// 1 when the digest of `bytes` under `algorithm` equals `expected`, else 0; also 0 for empty
// input or an `expected` of the wrong length.
int ImageDigestMatches(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> expected,
                       HashAlgorithm algorithm = HashAlgorithm::kSha256);

}  // namespace tovikdfu
