/*
 * Holds the protocol's frames to literal bytes, with no device involved, so that a changed field
 * order, width or byte order in a request, or a looser rule for accepting a reply, shows up here.
 */
#include <gtest/gtest.h>

#include "protocol/frames.h"
#include "protocol_fixture.h"

namespace tovikdfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MatchReply, MarkerCodeAndExpectedBytes) {
  struct Case {
    Bytes reply;
    Bytes expected;
    int match;
  };
  // The expected bytes are compared from the third byte on, and whatever follows them is ignored:
  // the first reply matches although nothing was said about 0x12 and 0x34.
  const Case cases[] = {
      {{0x0A, 0x55, 0x12, 0x34}, {}, 1},
      {{0x0A, 0x56, 0x00, 0x00}, {}, 0},           // another command's code
      {{0x0B, 0x55}, {}, 0},
      {{0x0A}, {}, 0},
      {{0x0A, 0x55, 0x00}, {0x00}, 1},
      {{0x0A, 0x55, 0x05}, {0x00}, 0},             // a status other than OK
      {{0x0A, 0x55, 0, 1, 2, 3}, {0, 1, 2, 3, 4}, 0},  // too short to hold what is expected
      {{0x0A, 0x55, 0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchReply(0x55, c.reply, c.expected), c.match);
}

TEST(Frames, RequestsAreByteExact) {
  const FirmwareImage image = testing::MakeFirmware(0x1234);
  EXPECT_EQ(PingRequest(), (Bytes{0x0A, 0x55}));
  EXPECT_EQ(EnterDfuRequest(), (Bytes{0x0A, 0x20, 0x00}));
  EXPECT_EQ(VersionRequest(1), (Bytes{0x0A, 0x00, 0x01}));
  EXPECT_EQ(StartUpgradeRequest(), (Bytes{0x0A, 0x02}));
  EXPECT_EQ(VerifyRequest(), (Bytes{0x0A, 0x03}));
  EXPECT_EQ(RestartRequest(), (Bytes{0x0A, 0x04, 0x00}));
  const std::uint32_t crc = image.codeCrc32;
  // Numbers go low byte first, so the size 0x1234 becomes 34 12 00 00. The CRC comes from the
  // image, which pins its place and byte order but not its value.
  const Bytes info = {0x0A, 0x01, 0x00, 0x20, 0x01, 0x00, 0x02, 0x01, 0x03, 0x00, 0x44, 0x00, 0x00,
                      0x00, 0x34, 0x12, 0x00, 0x00, static_cast<std::uint8_t>(crc),
                      static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc >> 16),
                      static_cast<std::uint8_t>(crc >> 24)};
  EXPECT_EQ(ImageInfoRequest(image), info);
  EXPECT_EQ(VerifyResultExpected(0x11223344), (Bytes{0x00, 0x44, 0x33, 0x22, 0x11}));
}

TEST(Frames, VersionTextTakesLittleEndianFields) {
  // Fields of 1, 1, 2 and 4 bytes: 34 12 reads as 1234, and 78 56 34 12 as 12345678.
  const std::array<std::uint8_t, 8> version = {0x01, 0x02, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(VersionText(version), "0x0102123412345678");
}

}  // namespace
}  // namespace tovikdfu
