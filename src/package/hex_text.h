#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tovikdfu {

enum class HexLetters { kUpper, kLower };

// `value` in hexadecimal, with zeros in front up to `digits` digits: HexDigits(0x46D, 4) is
// "046D", HexDigits(0x11915, 4) "11915". Lower-case letters for udev and sysfs, which write ids so.
std::string HexDigits(std::uint64_t value, int digits, HexLetters letters = HexLetters::kUpper);

// The same in upper case behind "0x": Hex(0x46D, 4) is "0x046D".
std::string Hex(std::uint64_t value, int digits);

// Bytes as lower-case hex, two digits each, as digests and key hashes are usually written.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace tovikdfu
