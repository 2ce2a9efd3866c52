/*
 * Builds firmware images and whole package files byte by byte, so that tests can choose each
 * field, wrong ones included. BuildImage writes the body and header, then the TLV areas through
 * AppendArea, which hashes bytes already in place; that is why the order of its steps matters.
 * AreaBytes predicts the size AppendArea will produce, and the two must change together.
 * BuildRawPackage takes its image and settings as plain bytes and does not check them.
 */
#include "support/image_builder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "package/package_layout.h"
#include "package/piece_digest.h"

namespace tovikdfu::testing {
namespace {

// The digest a TLV type calls for and its length in bytes.
struct HashType {
  HashAlgorithm algorithm;
  std::size_t length;
};

HashType HashFor(std::uint16_t type) {
  switch (type) {
    case 0x10:
      return {HashAlgorithm::kSha256, 32};
    case 0x11:
      return {HashAlgorithm::kSha384, 48};
    case 0x12:
      return {HashAlgorithm::kSha512, 64};
  }
  return {HashAlgorithm::kNone, 0};
}

// A hash entry given without a value is filled in with the right hash.
bool FilledIn(const TlvEntry& entry) {
  // An empty value of any other type is written as it stands, with length 0.
  return entry.value.empty() && HashFor(entry.type).algorithm != HashAlgorithm::kNone;
}

// Counts 4 bytes for the area's head and 4 for each entry's, plus the values: a single hash entry
// of type 0x10 left empty makes 4 + 4 + 32 = 40.
std::size_t AreaBytes(const std::vector<TlvEntry>& entries) {
  std::size_t total = 4;
  for (const TlvEntry& entry : entries) {
    total += 4 + (FilledIn(entry) ? HashFor(entry.type).length : entry.value.size());
  }
  return total;
}

// Hashes filled in here are taken over the first `covered` bytes of `image`, which end before this
// area starts.
void AppendArea(std::vector<std::uint8_t>& image, std::uint16_t magic,
                const std::vector<TlvEntry>& entries, std::size_t covered) {
  const std::size_t at = image.size();
  image.resize(at + 4);
  PutLe16(image, at, magic);
  PutLe16(image, at + 2, static_cast<std::uint16_t>(AreaBytes(entries)));
  for (const TlvEntry& entry : entries) {
    std::vector<std::uint8_t> value = entry.value;
    if (FilledIn(entry)) {
      PieceDigest digest(HashFor(entry.type).algorithm);
      digest.Add(std::span(image).first(covered));
      value = digest.Finish();
      if (value.size() != HashFor(entry.type).length) throw std::runtime_error("digest failed");
    }
    const std::size_t entryAt = image.size();
    image.resize(entryAt + 4);
    PutLe16(image, entryAt, entry.type);
    PutLe16(image, entryAt + 2, static_cast<std::uint16_t>(value.size()));
    image.insert(image.end(), value.begin(), value.end());
  }
}

}  // namespace

// The bytes must exist already: at() throws past the end rather than growing the vector.
void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t UnprotectedTlvOffset(const ImageRecipe& recipe) {
  const std::size_t bodyEnd = std::size_t{recipe.headerSize} + recipe.bodyBytes;
  // Without protected entries no area is written at all, not even the 4-byte head AreaBytes would
  // count.
  return recipe.protectedTlvs.empty() ? bodyEnd : bodyEnd + AreaBytes(recipe.protectedTlvs);
}

std::vector<std::uint8_t> BuildImage(const ImageRecipe& recipe) {
  std::vector<std::uint8_t> image(std::size_t{recipe.headerSize} + recipe.bodyBytes);
  for (std::size_t i = recipe.headerSize; i < image.size(); ++i) {
    // The value follows the position, so shifted data shows up: byte 32 gets 225, byte 37 gets 260
    // - 256 = 4.
    image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  // The fields below reach byte 27, so headerSize must be at least 28 to keep them out of the
  // body.
  PutLe32(image, 0, 0x96F3B83D);
  PutLe32(image, 4, recipe.loadAddress);
  PutLe16(image, 8, recipe.headerSize);
  // The header needs this size before the area exists, because the hash in the second area covers
  // the header.
  const std::size_t protectedBytes = recipe.protectedTlvs.empty() ? 0 : AreaBytes(recipe.protectedTlvs);
  PutLe16(image, 10, static_cast<std::uint16_t>(protectedBytes));
  PutLe32(image, 12, recipe.bodyBytes);
  image[20] = recipe.versionMajor;
  image[21] = recipe.versionMinor;
  PutLe16(image, 22, recipe.versionRevision);
  PutLe32(image, 24, recipe.versionBuild);
  if (!recipe.protectedTlvs.empty()) AppendArea(image, 0x6908, recipe.protectedTlvs, 0);
  // Header, body and protected area: 32 + 100 + 40 bytes give 172. The trailing 0xFF bytes stay
  // outside the hash.
  const std::size_t covered = image.size();
  AppendArea(image, 0x6907, recipe.tlvs, covered);
  image.insert(image.end(), recipe.trailingBytes, 0xFF);
  return image;
}

std::vector<std::uint8_t> ReadTestFile(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot open " + file.string());
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::filesystem::path SampleImage(const std::string& name) {
  return std::filesystem::path(TOVIKDFU_TESTDATA_DIR) / name;
}

std::vector<std::uint8_t> BuildRawPackage(const RawPackage& parts) {
  std::vector<std::uint8_t> file(parts.executableBytes, 0x4D);
  file.insert(file.end(), parts.caption.begin(), parts.caption.end());
  // Only the image and the settings are masked; the bytes before them stay plain.
  for (const std::uint8_t byte : parts.image) file.push_back(byte ^ byteMask);
  for (const std::uint8_t byte : parts.settings) file.push_back(byte ^ byteMask);
  // A negative length word means the real size; any other value is written as given, even if it
  // does not match.
  const auto word = [](std::int64_t given, std::size_t actual) {
    return static_cast<std::uint32_t>(given < 0 ? actual : static_cast<std::uint64_t>(given));
  };
  file.resize(file.size() + 8);
  PutLe32(file, file.size() - 8, word(parts.imageLengthWord, parts.image.size()) ^ lengthMask);
  PutLe32(file, file.size() - 4, word(parts.settingsLengthWord, parts.settings.size()) ^ lengthMask);
  // The checksum is computed before its own byte is added, over everything so far in its masked
  // form; the three closing bytes are not covered.
  file.push_back(PackageChecksum(file));
  file.insert(file.end(), {0xAB, 0xCD, 0xEF});
  return file;
}

}  // namespace tovikdfu::testing
