#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "package/image_hash.h"
#include "package/image_header.h"
#include "package/package_refusal.h"

namespace tovikdfu {

// Leaves the bytes a vector grows by unset instead of zeroing them: an image's bytes are all
// written as soon as they exist, and zeroing megabytes first costs a tenth of hashing them.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using ImageBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

inline bool operator==(const ImageBytes& image, const std::vector<std::uint8_t>& bytes) {
  return std::equal(image.begin(), image.end(), bytes.begin(), bytes.end());
}

// The accepted firmware image and the figures the tool shows and sends for it.
struct FirmwareImage {
  ImageHeader header;               // the candidate header stays here even when it is refused
  ImageBytes data;                  // every image byte, padding and TLV area included
  std::int32_t codeSize = 0;        // data.size()
  std::uint32_t codeCrc32 = 0;      // CRC-32 of data
  HashAlgorithm digest = HashAlgorithm::kNone;  // which hash was checked; none when the image
                                                // ends before its TLV area could hold one
};

// Checks the image header and its hash and, on success, keeps a copy of `image` in `firmware`
// with its code size and CRC-32. Gives 1 when accepted; 0 with the reason in `refusal` otherwise.
// `firmware` is reset first, so after a refusal it holds no data (but the header that was
// read, when the image was long enough to have one).
int CheckImage(std::span<const std::uint8_t> image, FirmwareImage& firmware,
               PackageRefusal& refusal);

// The same check for an image as a package holds it, every byte XORed with byteMask: the image
// is unscrambled, hashed and CRC-summed in one pass over cache-sized pieces. `scrambledSum`
// receives the 8-bit sum of the scrambled bytes in every outcome, for the package's checksum.
int CheckScrambledImage(std::span<const std::uint8_t> scrambled, FirmwareImage& firmware,
                        PackageRefusal& refusal, std::uint8_t& scrambledSum);

// The standard reflected CRC-32 (zlib, IEEE 802.3).
std::uint32_t ImageCrc32(std::span<const std::uint8_t> bytes);

// "0x" then major, minor, revision and build in upper-case hex of 2, 2, 4 and 8 digits.
std::string FormatVersion(std::uint8_t major, std::uint8_t minor, std::uint16_t revision,
                          std::uint32_t build);

// The header's version, as FormatVersion writes it.
std::string FormatImageVersion(const ImageHeader& header);

// codeSize in KB with up to three decimals, trailing zeros and point dropped: "1.5KB", "2KB".
std::string FormatCodeSize(std::int32_t codeSize);

}  // namespace tovikdfu
