#pragma once

#include <cstdint>
#include <string>

namespace tovikdfu {

// A 24-bit colour as 0x00BBGGRR.
using Colour = std::uint32_t;

constexpr Colour Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return Colour{red} | (Colour{green} << 8) | (Colour{blue} << 16);
}
constexpr std::uint8_t RedOf(Colour colour) { return colour & 0xFF; }
constexpr std::uint8_t GreenOf(Colour colour) { return (colour >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(Colour colour) { return (colour >> 16) & 0xFF; }

inline constexpr Colour kSuccessColour = Rgb(0, 200, 0);
inline constexpr Colour kFailureColour = Rgb(200, 0, 0);
inline constexpr Colour kLabelColour = Rgb(0, 0, 0);

// One piece of a log line, as an operation describes it; the renderer adds step numbers,
// arrows, elapsed times and line breaks.
struct LogRecord {
  std::string text;  // UTF-8, without line breaks; may be empty
  Colour color = kLabelColour;
  int endLine = 0;      // non-zero: a line break follows
  int clearLog = 0;     // non-zero: the log is emptied first
  int level = 0;        // <= 0 continues the line; 1 numbered step; >= 2 result with arrows
  int showElapsed = 0;  // > 0: the time since the operation started follows the text

  bool operator==(const LogRecord&) const = default;
};

}  // namespace tovikdfu
