#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "package/image_header.h"
#include "package/package_refusal.h"
#include "package/piece_digest.h"

namespace tovikdfu {

// "sha256", "sha384", "sha512", or "none".
std::string_view HashAlgorithmName(HashAlgorithm algorithm);

// "SHA-256", "SHA-384", "SHA-512", or "no hash", for sentences.
std::string_view HashAlgorithmTitle(HashAlgorithm algorithm);

// The algorithm of a hash entry's type (0x10, 0x11, 0x12); kNone for any other type.
HashAlgorithm HashAlgorithmOfTlv(std::uint16_t type);

// 32, 48 or 64 bytes; 0 for kNone.
std::size_t DigestLength(HashAlgorithm algorithm);

// The hash entries an image is checked by when no key says which kind its bootloader checks.
struct ImageHashEntries {
  HashAlgorithm algorithm = HashAlgorithm::kNone;
  std::vector<std::size_t> valueOffsets;  // of every entry of that kind, within the image
  std::size_t coveredBytes = 0;           // header, body and protected TLV area
};

// Walks the TLV areas behind header and body (the protected area when the header announces one,
// then the unprotected area) and gives every entry of one kind: SHA-256 when the image has one,
// or failing that the kind of its first SHA-384 or SHA-512 entry. Refuses with kTlvArea when an
// area does not parse or runs past the image, or a hash entry is not as long as its digest, and
// with kNoImageHash when the areas hold no hash entry.
PackageRefusal FindImageHashes(std::span<const std::uint8_t> image, const ImageHeader& header,
                               ImageHashEntries& entries);

// The same from the image's bytes behind its body alone (`areas`, which start at image offset
// `areasAt`, the header's size plus the body's); the offsets found count from the image start.
PackageRefusal FindImageHashesBehindBody(std::span<const std::uint8_t> areas, std::size_t areasAt,
                                         std::uint16_t protectedTlvSize, ImageHashEntries& entries);

// 1 when the digest of `bytes` under `algorithm` equals `expected`, else 0; also 0 for empty
// input or an `expected` of the wrong length.
int ImageDigestMatches(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> expected,
                       HashAlgorithm algorithm = HashAlgorithm::kSha256);

}  // namespace tovikdfu
