#include "package/firmware_image.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "package/image_authenticity.h"
#include "package/image_crc32.h"
#include "package/hex_text.h"
#include "package/package_layout.h"

namespace tovikdfu {
namespace {

// Each piece is unscrambled, CRC-summed and hashed while it stays in the first-level cache.
constexpr std::size_t kPieceBytes = 16 << 10;

PackageRefusal CheckHeader(const ImageHeader& header) {
  if (header.magic != kImageMagic) return PackageRefusal::kBadMagic;
  if (header.headerSize < kImageHeaderBytes) return PackageRefusal::kHeaderSize;
  if (header.imageSize == 0) return PackageRefusal::kImageSize;
  if (ImageIsEncrypted(header.flags)) return PackageRefusal::kEncrypted;
  return PackageRefusal::kNone;
}

// The hash is only looked for when the image is long enough to hold the shortest TLV area with
// a SHA-256 entry (4 + 4 + 32 bytes) behind header and body; a shorter image is taken as it is.
bool ImageHoldsHash(std::size_t length, const ImageHeader& header) {
  const std::uint64_t bodyEnd = std::uint64_t{header.headerSize} + header.imageSize;
  return length >= bodyEnd + 40;
}

// What header and TLV areas decide before the pass over every byte: the hash entries to compare
// (algorithm kNone when the image is too short to hold one) and their values.
struct PassPlan {
  ImageHashEntries entries;
  std::vector<std::vector<std::uint8_t>> expected;
};

// `unscrambled(offset, length)` gives those bytes of the image, unscrambled.
template <typename Unscrambled>
PackageRefusal PlanPass(std::size_t length, Unscrambled unscrambled, ImageHeader& header,
                        PassPlan& plan) {
  if (length < kImageHeaderBytes) {
    return length == 0 ? PackageRefusal::kEmptyImage : PackageRefusal::kImageTooShort;
  }
  const auto front = unscrambled(0, kImageHeaderBytes);
  header = ParseImageHeader(std::span(front).template first<kImageHeaderBytes>());
  if (const PackageRefusal refusal = CheckHeader(header); refusal != PackageRefusal::kNone) {
    return refusal;
  }
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return PackageRefusal::kImageTooLarge;
  }
  if (!ImageHoldsHash(length, header)) return PackageRefusal::kNone;
  const std::size_t bodyEnd = std::size_t{header.headerSize} + header.imageSize;
  const auto areas = unscrambled(bodyEnd, length - bodyEnd);
  const PackageRefusal found =
      FindImageHashesBehindBody(areas, bodyEnd, header.protectedTlvSize, plan.entries);
  if (found != PackageRefusal::kNone) return found;
  const std::size_t valueLength = DigestLength(plan.entries.algorithm);
  for (const std::size_t offset : plan.entries.valueOffsets) {
    const auto value = std::span(areas).subspan(offset - bodyEnd, valueLength);
    plan.expected.emplace_back(value.begin(), value.end());
  }
  return PackageRefusal::kNone;
}

// Hashes the covered part of each piece as it comes; `nextPiece()` gives the image's bytes, in
// order and unscrambled, never an empty piece before the end. kDigest when a hash entry does not
// match.
template <typename NextPiece>
PackageRefusal HashPieces(std::size_t length, const PassPlan& plan, NextPiece nextPiece) {
  PieceDigest digest(plan.entries.algorithm);
  const std::size_t covered = plan.entries.coveredBytes;
  for (std::size_t at = 0; at < length;) {
    const std::span<const std::uint8_t> piece = nextPiece();
    if (at < covered) digest.Add(piece.first(std::min(piece.size(), covered - at)));
    at += piece.size();
  }
  if (plan.entries.algorithm == HashAlgorithm::kNone) return PackageRefusal::kNone;
  const std::vector<std::uint8_t> actual = digest.Finish();
  const auto matches = [&actual](const std::vector<std::uint8_t>& value) {
    return value == actual;
  };
  return !actual.empty() && std::all_of(plan.expected.begin(), plan.expected.end(), matches)
             ? PackageRefusal::kNone
             : PackageRefusal::kDigest;
}

void Accept(ImageBytes image, std::uint32_t crc, HashAlgorithm checked, FirmwareImage& firmware) {
  firmware.codeSize = static_cast<std::int32_t>(image.size());
  firmware.codeCrc32 = crc;
  firmware.digest = checked;
  firmware.data = std::move(image);
}

}  // namespace

std::uint32_t ImageCrc32(std::span<const std::uint8_t> bytes) { return Crc32Update(0, bytes); }

int CheckImage(std::span<const std::uint8_t> bytes, FirmwareImage& firmware,
               PackageRefusal& refusal) {
  firmware = FirmwareImage{};
  const auto view = [bytes](std::size_t at, std::size_t length) {
    return bytes.subspan(at, length);
  };
  PassPlan plan;
  refusal = PlanPass(bytes.size(), view, firmware.header, plan);
  if (refusal != PackageRefusal::kNone) return 0;
  std::uint32_t crc = 0;
  std::size_t at = 0;
  refusal = HashPieces(bytes.size(), plan, [&] {
    const auto piece = bytes.subspan(at, std::min(kPieceBytes, bytes.size() - at));
    crc = Crc32Update(crc, piece);
    at += piece.size();
    return piece;
  });
  if (refusal != PackageRefusal::kNone) return 0;
  Accept(ImageBytes(bytes.begin(), bytes.end()), crc, plan.entries.algorithm, firmware);
  return 1;
}

int CheckScrambledImage(std::span<const std::uint8_t> scrambled, FirmwareImage& firmware,
                        PackageRefusal& refusal, std::uint8_t& scrambledSum) {
  firmware = FirmwareImage{};
  const auto unscrambledCopy = [scrambled](std::size_t at, std::size_t length) {
    std::vector<std::uint8_t> copy(length);
    ScrambleInto(scrambled.subspan(at, length), copy);
    return copy;
  };
  PassPlan plan;
  refusal = PlanPass(scrambled.size(), unscrambledCopy, firmware.header, plan);
  if (refusal != PackageRefusal::kNone) {
    scrambledSum = static_cast<std::uint8_t>(~PackageChecksum(scrambled));
    return 0;
  }
  // Each piece is unscrambled straight into the image and hashed while it is still in the
  // first-level cache.
  ImageBytes image(scrambled.size());
  std::uint8_t sum = 0;
  std::uint32_t crc = 0;
  std::size_t at = 0;
  refusal = HashPieces(scrambled.size(), plan, [&] {
    const auto from = scrambled.subspan(at, std::min(kPieceBytes, scrambled.size() - at));
    const auto piece = std::span(image).subspan(at, from.size());
    UnscrambleSumCrc32(from, piece, sum, crc);
    at += piece.size();
    return std::span<const std::uint8_t>(piece);
  });
  scrambledSum = sum;
  if (refusal != PackageRefusal::kNone) return 0;
  Accept(std::move(image), crc, plan.entries.algorithm, firmware);
  return 1;
}

std::string FormatVersion(std::uint8_t major, std::uint8_t minor, std::uint16_t revision,
                          std::uint32_t build) {
  return Hex(major, 2) + HexDigits(minor, 2) + HexDigits(revision, 4) + HexDigits(build, 8);
}

std::string FormatImageVersion(const ImageHeader& header) {
  return FormatVersion(header.versionMajor, header.versionMinor, header.versionRevision,
                       header.versionBuild);
}

std::string FormatCodeSize(std::int32_t codeSize) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", codeSize / 1024.0);
  std::string kb = text;
  // Drop trailing zeros, and the point once it is reached; the first character always stays.
  while (kb.size() > 1 && kb.back() == '0') kb.pop_back();
  if (kb.size() > 1 && kb.back() == '.') kb.pop_back();
  return kb + "KB";
}

}  // namespace tovikdfu
