/*
 * Builds the byte sequences sent to the device and checks or formats what comes back. Request
 * builders fill in fixed positions, and MatchReply tests a reply's marker and code before its
 * payload. VerifyResultExpected supplies such a payload for comparison, while VersionText formats
 * version bytes that the caller has already cut out of a reply.
 */
#include "protocol/frames.h"

#include <algorithm>

#include "package/little_endian.h"

namespace tovikdfu {

int MatchReply(std::uint8_t code, std::span<const std::uint8_t> reply,
               std::span<const std::uint8_t> expected) {
  if (reply.size() < 2) return 0;
  // The std::equal below is given no end for the reply, so this check keeps it inside: an 8-byte
  // reply leaves room for 6 expected bytes.
  if (expected.size() + 2 > reply.size()) return 0;
  if (reply[0] != FRAME_MARKER || reply[1] != code) return 0;
  return std::equal(expected.begin(), expected.end(), reply.begin() + 2) ? 1 : 0;
}

std::vector<std::uint8_t> PingRequest() { return {FRAME_MARKER, CMD_PING}; }
std::vector<std::uint8_t> EnterDfuRequest() { return {FRAME_MARKER, CMD_ENTER_DFU, 0x00}; }
std::vector<std::uint8_t> VersionRequest(std::uint8_t target) {
  return {FRAME_MARKER, CMD_VERSION, target};
}
std::vector<std::uint8_t> StartUpgradeRequest() { return {FRAME_MARKER, CMD_START_UPGRADE}; }
std::vector<std::uint8_t> VerifyRequest() { return {FRAME_MARKER, CMD_VERIFY}; }
std::vector<std::uint8_t> RestartRequest() { return {FRAME_MARKER, CMD_RESTART, 0x00}; }

std::vector<std::uint8_t> ImageInfoRequest(const FirmwareImage& image) {
  // 2 bytes of marker and code, 4 of load address, 8 of version, 4 of size and 4 of CRC make 22.
  std::vector<std::uint8_t> request(22);
  const std::span<std::uint8_t> out(request);
  out[0] = FRAME_MARKER;
  out[1] = CMD_IMAGE_INFO;
  WriteLe32(image.header.loadAddress, out.subspan<2, 4>());
  out[6] = image.header.versionMajor;
  out[7] = image.header.versionMinor;
  WriteLe16(image.header.versionRevision, out.subspan<8, 2>());
  WriteLe32(image.header.versionBuild, out.subspan<10, 4>());
  WriteLe32(static_cast<std::uint32_t>(image.codeSize), out.subspan<14, 4>());
  WriteLe32(image.codeCrc32, out.subspan<18, 4>());
  return request;
}

std::vector<std::uint8_t> VerifyResultExpected(std::uint32_t crc32) {
  // MatchReply compares from reply byte 2, so the status is checked there and the CRC in bytes 3
  // to 6.
  std::vector<std::uint8_t> expected(5, STATUS_OK);
  WriteLe32(crc32, std::span(expected).subspan<1, 4>());
  return expected;
}

std::string VersionText(std::span<const std::uint8_t, 8> version) {
  return FormatVersion(version[0], version[1], ReadLe16(version.subspan<2, 2>()),
                       ReadLe32(version.subspan<4, 4>()));
}

}  // namespace tovikdfu
