/*
 * Builds firmware images from recipes or by hand, damages chosen fields or bytes, and compares
 * CheckImage's return value, refusal and filled FirmwareImage with what that damage must lead to.
 * Table rows run through one helper that starts from an empty result each time, so no row sees
 * what an earlier one left. Byte flips are made after building, because the builder computes the
 * hash and would otherwise cover the damage as well. The closing tests call the digest, version
 * and size functions directly, without an image.
 */
#include <gtest/gtest.h>

#include "package/firmware_image.h"
#include "support/image_builder.h"

namespace tovikdfu {
namespace {

using testing::BuildImage;
using testing::ImageRecipe;
using testing::PutLe16;
using testing::PutLe32;
using testing::TlvEntry;

struct Checked {
  int result;
  PackageRefusal refusal;
  FirmwareImage firmware;
};

// The image is taken by value and moved on, so a caller that passes a named vector still has it
// for comparing with firmware.data afterwards.
Checked Check(std::vector<std::uint8_t> image) {
  Checked checked{};
  checked.result = CheckImage(std::move(image), checked.firmware, checked.refusal);
  return checked;
}

TEST(CheckImage, AcceptsAValidImageAndKeepsEveryByte) {
  // The 17 trailing bytes lie behind the TLV area; data, codeSize and codeCrc32 must include them,
  // although the digest does not.
  const auto image = BuildImage({.bodyBytes = 100, .trailingBytes = 17});
  const Checked checked = Check(image);
  ASSERT_EQ(checked.result, 1) << DescribeRefusal(checked.refusal);
  EXPECT_EQ(checked.firmware.data, image);
  EXPECT_EQ(checked.firmware.codeSize, static_cast<std::int32_t>(image.size()));
  EXPECT_EQ(checked.firmware.codeCrc32, ImageCrc32(image));
  EXPECT_EQ(checked.firmware.digest, HashAlgorithm::kSha256);
  EXPECT_EQ(checked.firmware.header.loadAddress, 0x20000000u);
  EXPECT_EQ(checked.firmware.header.versionBuild, 4u);
}

TEST(CheckImage, Crc32IsTheStandardOne) {
  const std::string check = "123456789";
  // The nine digits are the customary check input for CRC-32. size() leaves out the string's
  // terminating zero, which would change the result.
  EXPECT_EQ(ImageCrc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
            0xCBF43926u);
  EXPECT_EQ(ImageCrc32({}), 0u);
}

// Header rules and the length at which the hash is looked for (header + body + 40).
TEST(CheckImage, HeaderAndLengthRules) {
  // Only the magic, the header size at 8 and the image size at 12 are set, all other bytes stay
  // zero. The length must be at least 16 to hold the last field.
  const auto header = [](std::uint16_t headerSize, std::uint32_t imageSize, std::size_t length) {
    std::vector<std::uint8_t> image(length, 0);
    PutLe32(image, 0, 0x96F3B83D);
    PutLe16(image, 8, headerSize);
    PutLe32(image, 12, imageSize);
    return image;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    PackageRefusal expected;
  };
  // Byte 3 is the top byte of the little-endian magic, so 0x96 becomes 0x97 and the lower three
  // bytes still match.
  auto badMagic = header(32, 4, 32);
  badMagic[3] ^= 1;
  // With header 32 and body 8 the hash is looked for from 32 + 8 + 40 = 80 bytes on: 79
  // zero-filled bytes are accepted without it, 80 are refused because zeros are no TLV area. For
  // image size 0xFFFFFFFF the same sum would wrap in 32 bits to 71, below the 4096 bytes present,
  // so it must be formed in a wider type.
  const std::vector<Case> cases = {
      {"empty", {}, PackageRefusal::kEmptyImage},
      {"31 bytes", std::vector<std::uint8_t>(31, 0), PackageRefusal::kImageTooShort},
      {"32 bytes, no room for a hash", header(32, 1, 32), PackageRefusal::kNone},
      {"bad magic", badMagic, PackageRefusal::kBadMagic},
      {"header size 31", header(31, 1, 32), PackageRefusal::kHeaderSize},
      {"header size 32", header(32, 1, 64), PackageRefusal::kNone},
      {"image size 0", header(32, 0, 32), PackageRefusal::kImageSize},
      {"image size past the end", header(32, 0xFFFFFFFF, 4096), PackageRefusal::kNone},
      {"one byte short of a hash", header(32, 8, 32 + 8 + 39), PackageRefusal::kNone},
      {"room for a hash but no TLV area", header(32, 8, 32 + 8 + 40), PackageRefusal::kTlvArea},
  };
  for (const Case& c : cases) {
    const Checked checked = Check(c.image);
    EXPECT_EQ(checked.refusal, c.expected) << c.name << ": " << DescribeRefusal(checked.refusal);
    EXPECT_EQ(checked.result, c.expected == PackageRefusal::kNone ? 1 : 0) << c.name;
    if (c.expected != PackageRefusal::kNone) {
      EXPECT_TRUE(checked.firmware.data.empty()) << c.name;
      EXPECT_EQ(checked.firmware.codeSize, 0) << c.name;
      EXPECT_EQ(checked.firmware.codeCrc32, 0u) << c.name;
    } else {
      // The accepted rows are all too short for a hash, so kNone here means that no comparison
      // took place.
      EXPECT_EQ(checked.firmware.digest, HashAlgorithm::kNone) << c.name;
    }
  }
}

TEST(CheckImage, RefusedHeaderStaysVisible) {
  auto image = BuildImage({});
  PutLe16(image, 8, 31);
  const Checked checked = Check(image);
  EXPECT_EQ(checked.refusal, PackageRefusal::kHeaderSize);
  // The header is stored before its fields are judged, so the refused value 31 can still be
  // reported.
  EXPECT_EQ(checked.firmware.header.headerSize, 31);
  EXPECT_EQ(checked.firmware.header.magic, 0x96F3B83Du);
}

TEST(CheckImage, ResetsWhatAnEarlierCheckLeft) {
  // One FirmwareImage goes through two calls here. The second image has 31 bytes, too few for a
  // header, so a header left over from the first call would show up in the comparison.
  FirmwareImage firmware;
  PackageRefusal refusal{};
  ASSERT_EQ(CheckImage(BuildImage({}), firmware, refusal), 1);
  EXPECT_EQ(CheckImage(std::vector<std::uint8_t>(31, 0), firmware, refusal), 0);
  EXPECT_TRUE(firmware.data.empty());
  EXPECT_EQ(firmware.header, ImageHeader{});
  EXPECT_EQ(firmware.codeSize, 0);
}

TEST(CheckImage, DigestCoversHeaderBodyAndProtectedArea) {
  const ImageRecipe recipe{.bodyBytes = 64, .trailingBytes = 0};
  // The value follows the area's 4-byte info header and the entry's 4-byte header: 32 + 64 + 8 =
  // 104, and its last byte is 135. The flips thus hit the header, the body, the last body byte and
  // both ends of the stored hash.
  const std::size_t valueAt = testing::UnprotectedTlvOffset(recipe) + 8;
  for (const std::size_t flipped : {std::size_t{4}, std::size_t{40}, std::size_t{95}, valueAt,
                                    valueAt + 31}) {
    auto image = BuildImage(recipe);
    image[flipped] ^= 0x01;
    EXPECT_EQ(Check(image).refusal, PackageRefusal::kDigest) << "byte " << flipped;
  }
  // The same image cut one byte short of the whole hash is taken without a comparison.
  auto cut = BuildImage(recipe);
  // With all 136 bytes present this flip gives kDigest, so acceptance after the cut shows that the
  // hash was not compared.
  cut[valueAt] ^= 0x01;
  cut.resize(32 + 64 + 39);
  EXPECT_EQ(Check(cut).result, 1);

  ImageRecipe withProtected = recipe;
  withProtected.protectedTlvs = {{0x50, {1, 0, 0, 0}}, {0x40, {9, 9}}};
  auto image = BuildImage(withProtected);
  EXPECT_EQ(Check(image).result, 1);
  // The protected area starts at 96; its info header and the first entry's header take four bytes
  // each, which puts that entry's value at 104.
  image[32 + 64 + 4 + 4] ^= 0x01;  // the security counter's value is covered by the hash
  EXPECT_EQ(Check(image).refusal, PackageRefusal::kDigest);
}

TEST(CheckImage, HashAlgorithmChoice) {
  // Has the length of a SHA-256 value but not its content. The builder keeps a value that is given
  // and computes the hash for a hash entry left empty.
  const std::vector<std::uint8_t> wrong32(32, 0x11);
  struct Case {
    const char* name;
    std::vector<TlvEntry> tlvs;
    PackageRefusal refusal;
    HashAlgorithm digest;
  };
  // A SHA-256 entry decides even when the SHA-384 entry before it is wrong, and each SHA-256 entry
  // present must match, whichever comes first. In the last row the 31-byte entry alone would make
  // an area of 39 bytes, below the 40 at which a hash is looked for; the entry behind it brings
  // the area to 44.
  const std::vector<Case> cases = {
      {"sha256 behind other entries", {{0x01, {1, 2, 3}}, {0x10, {}}}, PackageRefusal::kNone,
       HashAlgorithm::kSha256},
      {"sha384 only", {{0x11, {}}}, PackageRefusal::kNone, HashAlgorithm::kSha384},
      {"sha512 only", {{0x12, {}}, {0x22, {5}}}, PackageRefusal::kNone, HashAlgorithm::kSha512},
      {"sha256 wins over sha384", {{0x11, std::vector<std::uint8_t>(48, 0)}, {0x10, {}}},
       PackageRefusal::kNone, HashAlgorithm::kSha256},
      {"a first sha256 that does not match", {{0x10, wrong32}, {0x10, {}}},
       PackageRefusal::kDigest, HashAlgorithm::kNone},
      {"a second sha256 that does not match", {{0x10, {}}, {0x10, wrong32}},
       PackageRefusal::kDigest, HashAlgorithm::kNone},
      {"no hash entry", {{0x01, std::vector<std::uint8_t>(40, 0)}}, PackageRefusal::kNoImageHash,
       HashAlgorithm::kNone},
      {"sha256 entry of 31 bytes", {{0x10, std::vector<std::uint8_t>(31, 0)}, {0x01, {0}}},
       PackageRefusal::kTlvArea, HashAlgorithm::kNone},
  };
  for (const Case& c : cases) {
    const Checked checked = Check(BuildImage({.tlvs = c.tlvs}));
    EXPECT_EQ(checked.refusal, c.refusal) << c.name << ": " << DescribeRefusal(checked.refusal);
    EXPECT_EQ(checked.firmware.digest, c.digest) << c.name;
  }
}

TEST(CheckImage, DamagedTlvAreasAreRefused) {
  const ImageRecipe recipe{.bodyBytes = 64};
  const std::size_t area = testing::UnprotectedTlvOffset(recipe);
  struct Case {
    const char* name;
    std::size_t at;
    std::uint16_t value;
  };
  // The area is 4 + 4 + 32 = 40 bytes long, with its size at +2 and the entry's length at +6. A
  // size of 39 cuts the entry by one byte, and an entry length of 256 reaches far beyond the area.
  const std::vector<Case> cases = {
      {"wrong area magic", area, 0x6908},
      {"area size below its info header", area + 2, 3},
      {"area runs past the image", area + 2, 0x0FFF},
      {"area shorter than its entry", area + 2, 4 + 4 + 31},
      {"entry runs past the area", area + 6, 0x0100},
  };
  for (const Case& c : cases) {
    auto image = BuildImage(recipe);
    PutLe16(image, c.at, c.value);
    EXPECT_EQ(Check(image).refusal, PackageRefusal::kTlvArea) << c.name;
  }

  auto announced = BuildImage({.bodyBytes = 64, .protectedTlvs = {{0x50, {1, 0, 0, 0}}}});
  // The area really takes 4 + 8 = 12 bytes and the header now says 13. The edit also changes
  // hashed bytes, yet kTlvArea is expected, so the layout is judged before the digest.
  PutLe16(announced, 10, 4 + 8 + 1);  // header and area disagree on the protected size
  EXPECT_EQ(Check(announced).refusal, PackageRefusal::kTlvArea);

  auto unannounced = BuildImage({.bodyBytes = 64, .protectedTlvs = {{0x50, {1, 0, 0, 0}}}});
  PutLe16(unannounced, 10, 0);  // a protected area the header does not announce
  EXPECT_EQ(Check(unannounced).refusal, PackageRefusal::kTlvArea);
}

TEST(ImageDigestMatches, StandardSha256AndArgumentRules) {
  const std::string abc = "abc";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(abc.data()), 3);
  const std::vector<std::uint8_t> expected = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(ImageDigestMatches(bytes, expected), 1);
  auto changed = expected;
  changed[31] ^= 1;
  EXPECT_EQ(ImageDigestMatches(bytes, changed), 0);
  EXPECT_EQ(ImageDigestMatches({}, expected), 0);
  // The 31 bytes equal the start of the right hash, so a comparison of the shorter length would
  // wrongly succeed.
  EXPECT_EQ(ImageDigestMatches(bytes, std::span(expected).first(31)), 0);
}

// Major and minor take two hex digits each, the revision four and the build eight, so the text
// always has 16 digits: 1, 2, 3, 4 give 01 02 0003 00000004.
TEST(FormatImageVersion, FieldsInOrderAndZeroPadded) {
  ImageHeader header;
  header.versionMajor = 1, header.versionMinor = 2, header.versionRevision = 3;
  header.versionBuild = 4;
  EXPECT_EQ(FormatImageVersion(header), "0x0102000300000004");
  header.versionMajor = 0xAB, header.versionMinor = 0xFF, header.versionRevision = 0xBEEF;
  header.versionBuild = 0xDEADBEEF;
  EXPECT_EQ(FormatImageVersion(header), "0xABFFBEEFDEADBEEF");
  EXPECT_EQ(FormatImageVersion(ImageHeader{}), "0x0000000000000000");
}

// Sizes are divided by 1024 and rounded to three decimals: 1000 / 1024 = 0.9766 gives 0.977. Only
// zeros behind the point are dropped, so 102400 stays 100KB. The largest size needs more digits
// than a float holds, which would turn it into 2097152KB.
TEST(FormatCodeSize, DropsTrailingZerosAndPoint) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "0KB"},      {1, "0.001KB"},     {512, "0.5KB"},        {1000, "0.977KB"},
      {1023, "0.999KB"}, {1536, "1.5KB"},  {2048, "2KB"},         {102400, "100KB"},
      {1200, "1.172KB"}, {524288, "512KB"}, {0x7FFFFFFF, "2097151.999KB"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(FormatCodeSize(size), text) << size;
}

}  // namespace
}  // namespace tovikdfu
