#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <random>
#include <vector>

#include "package/image_crc32.h"
#include "package/package_layout.h"

namespace tovikdfu {
namespace {

// zlib answers a null buffer with a new CRC's start (0), which an empty vector's data() may be;
// continuing a CRC over no bytes leaves it as it is.
std::uint32_t ZlibCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::mt19937 random(11);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Lengths around the steps a folding CRC takes: below one round, the 16-byte blocks after the
// lanes, the bytes after those, and lengths of several rounds; each at three alignments and
// continued from a CRC that is not zero.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths(300);
  std::iota(lengths.begin(), lengths.end(), std::size_t{0});
  for (const std::size_t length : {511, 512, 513, 1023, 1024, 1040, 1041, 16384, 16399, 100000}) {
    lengths.push_back(length);
  }
  return lengths;
}

TEST(ImageCrc32, MatchesZlibAtEveryLengthAndAlignment) {
  const auto bytes = RandomBytes(100000 + 3);
  for (const std::size_t length : Lengths()) {
    for (const std::size_t offset : {0, 1, 3}) {
      const auto part = std::span(bytes).subspan(offset, length);
      ASSERT_EQ(Crc32Update(0, part), ZlibCrc32(0, part)) << length << " at " << offset;
      ASSERT_EQ(Crc32Update(0x12345678, part), ZlibCrc32(0x12345678, part))
          << length << " at " << offset;
    }
  }
}

// One pass gives what three separate steps give: the unscrambled bytes, the sum of the
// scrambled ones and the CRC-32 of the unscrambled ones, continued over successive pieces.
TEST(ImageCrc32, UnscrambleSumAndCrcInOnePass) {
  const auto scrambled = RandomBytes(100000 + 3);
  for (const std::size_t length : Lengths()) {
    for (const std::size_t offset : {0, 1, 3}) {
      const auto from = std::span(scrambled).subspan(offset, length);
      std::vector<std::uint8_t> expected(length);
      ScrambleInto(from, expected);
      const auto expectedSum = static_cast<std::uint8_t>(0x5A + ~PackageChecksum(from));

      std::vector<std::uint8_t> to(length, 0x33);
      std::uint8_t sum = 0x5A;
      std::uint32_t crc = 0x0BADF00D;
      UnscrambleSumCrc32(from, to, sum, crc);
      ASSERT_EQ(to, expected) << length << " at " << offset;
      ASSERT_EQ(sum, expectedSum) << length << " at " << offset;
      ASSERT_EQ(crc, ZlibCrc32(0x0BADF00D, expected)) << length << " at " << offset;
    }
  }
}

}  // namespace
}  // namespace tovikdfu
