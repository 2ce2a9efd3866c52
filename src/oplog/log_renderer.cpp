/*
 * Turns a log record into styled pieces in a fixed order: step number or arrows, text, elapsed
 * time, line break. The caller's LogState carries the step number and character count from one
 * record to the next.
 */
#include "oplog/log_renderer.h"

#include <cstdio>

namespace tovikdfu {

int CountTextChars(std::string_view text) {
  int count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // continuation bytes do not count
  }
  return count;
}

std::string FormatElapsed(std::int64_t elapsedMs) {
  char text[48];
  std::snprintf(text, sizeof text, " (%.3f", static_cast<double>(elapsedMs) / 1000.0);
  // For 2000 ms the text is " (2.000"; the zeros go first, then the point, giving " (2s)". Zeros
  // before the point stay, so 10000 ms gives " (10s)".
  std::string piece = text;
  while (piece.back() == '0') piece.pop_back();
  while (piece.back() == '.') piece.pop_back();
  return piece + "s)";
}

RenderedRecord RenderLogRecord(const LogRecord& record, LogState& state, std::int64_t nowMs) {
  RenderedRecord rendered;
  const auto append = [&](std::string text, Colour color, int points) {
    state.logLength += CountTextChars(text);
    rendered.pieces.push_back({std::move(text), color, points});
  };
  if (record.clearLog != 0) {
    rendered.clear = true;
    state.logLength = 0;
  }
  if (record.level == 1) {
    append(std::to_string(state.stepNumber++) + ".", kStepNumberColour, kLargePoints);
  } else if (record.level >= 2) {
    std::string prefix = ": ";
    // Level 2 gives ": => ", level 4 ": = = => ".
    for (int i = 2; i < record.level; ++i) prefix += "= ";
    append(prefix + "=> ", kPrefixColour, kLargePoints);
  }
  if (!record.text.empty()) {
    append(record.text, record.color, record.level == 1 ? kLargePoints : kSmallPoints);
  }
  if (record.showElapsed > 0) {
    append(FormatElapsed(nowMs - state.startTick), kElapsedColour, kSmallPoints);
  }
  // A numbered step ends its line whatever endLine says; the break counts as one character.
  if (record.level == 1 || record.endLine != 0) append("\n", 0, 0);
  return rendered;
}

}  // namespace tovikdfu
