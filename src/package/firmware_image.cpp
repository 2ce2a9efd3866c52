#include "package/firmware_image.h"

#include <zlib.h>

#include <cstdio>
#include <future>
#include <limits>

#include "package/hex_text.h"
#include "package/parallel_threshold.h"

namespace tovikdfu {
namespace {

PackageRefusal CheckHeader(const ImageHeader& header) {
  if (header.magic != kImageMagic) return PackageRefusal::kBadMagic;
  if (header.headerSize < kImageHeaderBytes) return PackageRefusal::kHeaderSize;
  if (header.imageSize == 0) return PackageRefusal::kImageSize;
  return PackageRefusal::kNone;
}

// The hash is only looked for when the image is long enough to hold the shortest TLV area with
// a SHA-256 entry (4 + 4 + 32 bytes) behind header and body; a shorter image is taken as it is.
bool ImageHoldsHash(std::size_t length, const ImageHeader& header) {
  const std::uint64_t bodyEnd = std::uint64_t{header.headerSize} + header.imageSize;
  return length >= bodyEnd + 40;
}

PackageRefusal CheckHash(std::span<const std::uint8_t> image, const ImageHeader& header,
                         HashAlgorithm& checked) {
  ImageHashEntry entry;
  const PackageRefusal found = FindImageHash(image, header, entry);
  if (found != PackageRefusal::kNone) return found;
  const auto expected = image.subspan(entry.valueOffset, entry.valueLength);
  if (!ImageDigestMatches(image.first(entry.coveredBytes), expected, entry.algorithm)) {
    return PackageRefusal::kDigest;
  }
  checked = entry.algorithm;
  return PackageRefusal::kNone;
}

}  // namespace

std::uint32_t ImageCrc32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
}

int CheckImage(std::vector<std::uint8_t> image, FirmwareImage& firmware, PackageRefusal& refusal) {
  firmware = FirmwareImage{};
  refusal = PackageRefusal::kNone;
  if (image.size() < kImageHeaderBytes) {
    refusal = image.empty() ? PackageRefusal::kEmptyImage : PackageRefusal::kImageTooShort;
    return 0;
  }
  const std::span<const std::uint8_t> bytes(image);
  firmware.header = ParseImageHeader(bytes.first<kImageHeaderBytes>());
  refusal = CheckHeader(firmware.header);
  if (refusal == PackageRefusal::kNone &&
      image.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    refusal = PackageRefusal::kImageTooLarge;
  }
  if (refusal != PackageRefusal::kNone) return 0;

  // CRC-32 and the hash read the same bytes; on a large image they run side by side.
  const bool parallel = image.size() >= kParallelWorkBytes;
  std::future<std::uint32_t> crc;
  if (parallel) crc = std::async(std::launch::async, ImageCrc32, bytes);
  HashAlgorithm checked = HashAlgorithm::kNone;
  if (ImageHoldsHash(image.size(), firmware.header)) {
    refusal = CheckHash(bytes, firmware.header, checked);
  }
  const std::uint32_t codeCrc32 = parallel ? crc.get() : ImageCrc32(bytes);
  if (refusal != PackageRefusal::kNone) return 0;

  firmware.codeSize = static_cast<std::int32_t>(image.size());
  firmware.codeCrc32 = codeCrc32;
  firmware.digest = checked;
  firmware.data = std::move(image);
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
