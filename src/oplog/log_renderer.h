#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oplog/log_record.h"

namespace tovikdfu {

// The log's own state: the next step number, the number of characters in the log, and when the
// current operation started (milliseconds of MonotonicMilliseconds' clock).
struct LogState {
  int stepNumber = 0;
  int logLength = 0;
  std::int64_t startTick = 0;
};

inline constexpr Colour kStepNumberColour = Rgb(0, 0, 255);
inline constexpr Colour kPrefixColour = Rgb(255, 100, 0);
inline constexpr Colour kElapsedColour = Rgb(100, 100, 100);
inline constexpr int kSmallPoints = 11;
inline constexpr int kLargePoints = 13;
inline constexpr std::string_view kLogFace = "Times New Roman";

// A run of text in one format; a line break is a piece "\n" that carries no format (points 0).
struct StyledPiece {
  std::string text;
  Colour color = 0;
  int points = 0;

  bool operator==(const StyledPiece&) const = default;
};

// What one record does to the log: empty it first or not, then append these pieces.
struct RenderedRecord {
  bool clear = false;
  std::vector<StyledPiece> pieces;
};

// Renders `record` at time `nowMs` and advances `state` (step number and character count).
RenderedRecord RenderLogRecord(const LogRecord& record, LogState& state, std::int64_t nowMs);

// " (1.5s)": seconds with at most three decimals, trailing zeros and point dropped.
std::string FormatElapsed(std::int64_t elapsedMs);

// Characters (not bytes) of UTF-8 text: "USB 设备" has 6.
int CountTextChars(std::string_view text);

}  // namespace tovikdfu
