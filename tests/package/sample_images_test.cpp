// The real MCUboot images in testdata/mcuboot, through the packaging step and the reader.

#include <gtest/gtest.h>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "support/image_builder.h"

namespace tovikdfu {
namespace {

// Size and CRC-32 are checked for each sample; version and load address only for those whose
// refusal is kNone.
struct Sample {
  const char* file;
  std::int32_t bytes;
  std::uint32_t crc32;
  const char* version;
  std::uint32_t loadAddress;
  PackageRefusal refusal;
};

// The sample with the bad hash is as long as its intact counterpart and is refused for its TLV
// area, not for a digest mismatch.
const Sample kSamples[] = {
    {"ed25519.bin", 1200, 0x4410530E, "0x0100000000000000", 0, PackageRefusal::kNone},
    {"rsa3072.bin", 1520, 0xD3BB691F, "0x0100000000000000", 0, PackageRefusal::kNone},
    {"rsa3072-bad-hash.bin", 1520, 0x1E5D8FA4, "0x0100000000000000", 0, PackageRefusal::kTlvArea},
    {"ecdsa-p256-padded.bin", 20480, 0x417581AB, "0x0100000000000000", 0, PackageRefusal::kNone},
    {"protected-tlv-padded.bin", 524288, 0x8A154EBD, "0x0000000000000000", 0,
     PackageRefusal::kNone},
    {"ramload-sha256-only.bin", 132472, 0x77AD824C, "0x0000000000000000", 0x20240000,
     PackageRefusal::kNone},
};

TEST(SampleImages, PackAndReadBackWithTheirFigures) {
  const std::vector<std::uint8_t> executable(4096, 0xE8);
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    const auto image = testing::ReadTestFile(testing::SampleImage(sample.file));
    ASSERT_EQ(image.size(), static_cast<std::size_t>(sample.bytes));
    // Checked on the file as read, before packing, so a changed sample file shows up here and is
    // not mistaken for a reader fault.
    EXPECT_EQ(ImageCrc32(image), sample.crc32);

    Package package;
    const int accepted = ParsePackage(AppendPackage(executable, {"", image, {}}), package);
    EXPECT_EQ(package.refusal, sample.refusal) << DescribeRefusal(package.refusal);
    // A refused image must leave no data behind; the remaining figures are only filled for an
    // accepted one, so the loop moves on.
    if (sample.refusal != PackageRefusal::kNone) {
      EXPECT_EQ(accepted, 0);
      EXPECT_TRUE(package.image.data.empty());
      continue;
    }
    ASSERT_EQ(accepted, 1);
    EXPECT_EQ(package.image.codeSize, sample.bytes);
    EXPECT_EQ(package.image.codeCrc32, sample.crc32);
    EXPECT_EQ(FormatImageVersion(package.image.header), sample.version);
    EXPECT_EQ(package.image.header.loadAddress, sample.loadAddress);
    EXPECT_EQ(package.image.digest, HashAlgorithm::kSha256);
    EXPECT_EQ(package.image.data, image);
  }
}

// The hash covers header, body and protected area: 1024 + 115296 + 123 = 116443 bytes. The
// unprotected area follows directly, and its info header and the entry's header, four bytes each,
// put the value at 116451. Exactly one offset is expected, so nothing in the protected area or the
// padding may be taken for an image hash.
TEST(SampleImages, ProtectedAreaImageHashSitsBehindIt) {
  const auto image = testing::ReadTestFile(testing::SampleImage("protected-tlv-padded.bin"));
  FirmwareImage firmware;
  PackageRefusal refusal{};
  ASSERT_EQ(CheckImage(image, firmware, refusal), 1) << DescribeRefusal(refusal);
  EXPECT_EQ(firmware.header.protectedTlvSize, 123);
  ImageHashEntries entries;
  ASSERT_EQ(FindImageHashes(image, firmware.header, entries), PackageRefusal::kNone);
  EXPECT_EQ(entries.coveredBytes, 1024u + 115296u + 123u);
  EXPECT_EQ(entries.valueOffsets, std::vector<std::size_t>{entries.coveredBytes + 8});
}

}  // namespace
}  // namespace tovikdfu
