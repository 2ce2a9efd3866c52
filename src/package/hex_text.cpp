/*
 * Turns numbers and bytes into hexadecimal text; the prefixed and the byte-wise forms both build
 * on HexDigits.
 */
#include "package/hex_text.h"

#include <algorithm>

namespace tovikdfu {

std::string HexDigits(std::uint64_t value, int digits, HexLetters letters) {
  const char* const alphabet =
      letters == HexLetters::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  // Digits come lowest first, so 0x46D padded to 4 stands as "D640" until the reversal; zero with
  // `digits` 0 gives empty text.
  for (; value != 0 || static_cast<int>(text.size()) < digits; value >>= 4) {
    text += alphabet[value & 0xF];
  }
  std::reverse(text.begin(), text.end());
  return text;
}

std::string Hex(std::uint64_t value, int digits) { return "0x" + HexDigits(value, digits); }

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text += HexDigits(byte, 2, HexLetters::kLower);
  return text;
}

}  // namespace tovikdfu
