#pragma once

// The device's upgrade protocol: every request and reply starts with FRAME_MARKER and the
// command code; multi-byte values are little-endian. One request fits one 64-byte report.

#include <cstdint>
#include <span>
#include <vector>

#include "package/firmware_image.h"

namespace tovikdfu {

inline constexpr std::uint8_t FRAME_MARKER = 0x0A;
inline constexpr std::uint8_t STATUS_OK = 0x00;

inline constexpr std::uint8_t CMD_VERSION = 0x00;
inline constexpr std::uint8_t CMD_IMAGE_INFO = 0x01;
inline constexpr std::uint8_t CMD_START_UPGRADE = 0x02;
inline constexpr std::uint8_t CMD_VERIFY = 0x03;
inline constexpr std::uint8_t CMD_RESTART = 0x04;
inline constexpr std::uint8_t CMD_DATA = 0x10;
inline constexpr std::uint8_t CMD_ENTER_DFU = 0x20;
inline constexpr std::uint8_t CMD_PING = 0x55;

// Image bytes in one CMD_DATA block: with marker and code a full block fills one report.
inline constexpr int MAX_BLOCK_DATA = 62;

// Reply bytes the host reads, and how long it waits for them (milliseconds).
inline constexpr int kShortReplyBytes = 4;   // CMD_PING, CMD_ENTER_DFU
inline constexpr int kReplyBytes = 8;        // most commands
inline constexpr int kVersionReplyBytes = 16;
inline constexpr int kReplyTimeoutMs = 200;
inline constexpr int kStartExecutionTimeoutMs = 3000;
inline constexpr int kVerifyResultTimeoutMs = 1000;
inline constexpr int kAcknowledgementTimeoutMs = 1000;

// 1 when `reply` starts with FRAME_MARKER and `code` and, from byte 2 on, holds `expected`;
// 0 otherwise, also when the reply is too short to hold what is expected.
int MatchReply(std::uint8_t code, std::span<const std::uint8_t> reply,
               std::span<const std::uint8_t> expected = {});

std::vector<std::uint8_t> PingRequest();
std::vector<std::uint8_t> EnterDfuRequest();
std::vector<std::uint8_t> VersionRequest(std::uint8_t target);
// Load address, version, code size and CRC-32 of the image: 22 bytes.
std::vector<std::uint8_t> ImageInfoRequest(const FirmwareImage& image);
std::vector<std::uint8_t> StartUpgradeRequest();
std::vector<std::uint8_t> VerifyRequest();
std::vector<std::uint8_t> RestartRequest();

// The expected bytes of a verify result: STATUS_OK and the CRC-32, little-endian.
std::vector<std::uint8_t> VerifyResultExpected(std::uint32_t crc32);

// "0x" and major, minor, revision and build in 2, 2, 4 and 8 upper-case hex digits, from the
// eight version bytes of a version reply (reply bytes 3 to 10).
std::string VersionText(std::span<const std::uint8_t, 8> version);

}  // namespace tovikdfu
