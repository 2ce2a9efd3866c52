#pragma once

// Synthetic MCUboot images and packages for tests: small, valid by default, and easy to bend
// into exactly the fault a test is about.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovikdfu::testing {

struct TlvEntry {
  std::uint16_t type;
  std::vector<std::uint8_t> value;
};

struct ImageRecipe {
  std::uint16_t headerSize = 32;
  std::uint32_t bodyBytes = 100;
  std::uint8_t versionMajor = 1, versionMinor = 2;
  std::uint16_t versionRevision = 3;
  std::uint32_t versionBuild = 4;
  std::uint32_t loadAddress = 0x20000000;
  std::vector<TlvEntry> protectedTlvs{};  // none: no protected area
  // Entries of the unprotected area; a value left empty for type 0x10/0x11/0x12 is filled with
  // the correct hash of header, body and protected area.
  std::vector<TlvEntry> tlvs{{0x10, {}}};
  std::size_t trailingBytes = 0;  // padding after the TLV area (0xFF)
};

std::vector<std::uint8_t> BuildImage(const ImageRecipe& recipe);

// Offset of the unprotected TLV area of an image built from `recipe`.
std::size_t UnprotectedTlvOffset(const ImageRecipe& recipe);

std::vector<std::uint8_t> ReadTestFile(const std::filesystem::path& file);
std::filesystem::path SampleImage(const std::string& name);

void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// A file made of raw package parts, with the given (unmasked) length words and a correct
// checksum, for trailers that the packaging step would never write.
struct RawPackage {
  std::size_t executableBytes = 64;
  std::vector<std::uint8_t> caption = std::vector<std::uint8_t>(128, 0);
  std::vector<std::uint8_t> image{};     // unscrambled
  std::vector<std::uint8_t> settings{};  // unscrambled
  std::int64_t imageLengthWord = -1;    // -1: the image's length
  std::int64_t settingsLengthWord = -1; // -1: the settings block's length
};
std::vector<std::uint8_t> BuildRawPackage(const RawPackage& parts);

}  // namespace tovikdfu::testing
