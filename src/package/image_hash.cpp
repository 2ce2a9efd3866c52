/*
 * Picks the digests an image is checked by and compares a computed digest with an expected one.
 * FindImageHashes works out where the body ends; FindImageHashesBehindBody walks the TLV areas
 * from there, gathers the hash entries and keeps those of a single algorithm. The result holds
 * offsets rather than digests, so the expected bytes still have to be taken from the image.
 */
#include "package/image_hash.h"

#include "package/image_tlv.h"

namespace tovikdfu {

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

std::string_view HashAlgorithmTitle(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha256:
      return "SHA-256";
    case HashAlgorithm::kSha384:
      return "SHA-384";
    case HashAlgorithm::kSha512:
      return "SHA-512";
    case HashAlgorithm::kNone:
      break;
  }
  return "no hash";
}

HashAlgorithm HashAlgorithmOfTlv(std::uint16_t type) {
  switch (type) {
    case kSha256Tlv:
      return HashAlgorithm::kSha256;
    case kSha384Tlv:
      return HashAlgorithm::kSha384;
    case kSha512Tlv:
      return HashAlgorithm::kSha512;
  }
  return HashAlgorithm::kNone;
}

std::size_t DigestLength(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha256:
      return 32;
    case HashAlgorithm::kSha384:
      return 48;
    case HashAlgorithm::kSha512:
      return 64;
    case HashAlgorithm::kNone:
      break;
  }
  return 0;
}

PackageRefusal FindImageHashes(std::span<const std::uint8_t> image, const ImageHeader& header,
                               ImageHashEntries& entries) {
  // Added as size_t, so the 16-bit header size and 32-bit body size cannot wrap where size_t has
  // 64 bits. Sizes of 512 and 1000 put the areas at offset 1512.
  const std::size_t bodyEnd = std::size_t{header.headerSize} + header.imageSize;
  if (bodyEnd > image.size()) return PackageRefusal::kTlvArea;
  return FindImageHashesBehindBody(image.subspan(bodyEnd), bodyEnd, header.protectedTlvSize,
                                   entries);
}

PackageRefusal FindImageHashesBehindBody(std::span<const std::uint8_t> areas, std::size_t areasAt,
                                         std::uint16_t protectedTlvSize,
                                         ImageHashEntries& entries) {
  struct Found {
    HashAlgorithm algorithm;
    std::size_t valueOffset;
  };
  std::vector<Found> found;
  bool damaged = false;
  const TlvAreasFault fault = WalkTlvAreas(
      areas, protectedTlvSize, [&](std::uint16_t type, std::size_t value, std::size_t length) {
        const HashAlgorithm algorithm = HashAlgorithmOfTlv(type);
        if (algorithm == HashAlgorithm::kNone) return;
        // The visitor cannot stop the walk, so a wrong length is only noted here and refused
        // afterwards.
        if (length != DigestLength(algorithm)) damaged = true;
        // The walk counts from the start of `areas`; with areasAt 1512, a value at 8 is stored as
        // 1520.
        found.push_back({algorithm, areasAt + value});
      });
  // Tested before the empty case, so a damaged area is not reported as a missing hash.
  if (fault != TlvAreasFault::kNone || damaged) return PackageRefusal::kTlvArea;
  if (found.empty()) return PackageRefusal::kNoImageHash;

  // A bootloader compares every entry of the kind it checks, so every one of them is compared.
  HashAlgorithm checked = found.front().algorithm;
  // A SHA-256 entry wins wherever it stands: SHA-512 followed by SHA-256 still selects SHA-256.
  for (const Found& entry : found) {
    if (entry.algorithm == HashAlgorithm::kSha256) checked = HashAlgorithm::kSha256;
  }
  // Assigned only once no refusal can follow, so a refused image leaves the caller's entries as
  // they were.
  entries = ImageHashEntries{checked, {}, areasAt + protectedTlvSize};
  for (const Found& entry : found) {
    if (entry.algorithm == checked) entries.valueOffsets.push_back(entry.valueOffset);
  }
  return PackageRefusal::kNone;
}

int ImageDigestMatches(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> expected,
                       HashAlgorithm algorithm) {
  // Empty input is no match even if `expected` is the true digest of zero bytes.
  if (bytes.empty()) return 0;
  PieceDigest digest(algorithm);
  digest.Add(bytes);
  return digest.Matches(expected);
}

}  // namespace tovikdfu
