/*
 * Converts rendered pieces into terminal text and tells whether that text leaves its line
 * unfinished.
 */
#include "oplog/terminal_log.h"

namespace tovikdfu {

std::string TerminalText(const RenderedRecord& rendered, bool colours) {
  std::string out;
  for (const StyledPiece& piece : rendered.pieces) {
    if (!colours || piece.points == 0) {
      out += piece.text;
      continue;
    }
    const bool bold = piece.points == kLargePoints;
    const bool coloured = piece.color != kLabelColour;
    if (!bold && !coloured) {
      out += piece.text;
      continue;
    }
    out += "\x1b[";
    if (bold) out += "1";
    if (coloured) {
      // A bold step number in blue starts with "\x1b[1;38;2;0;0;255m"; the semicolon is needed
      // only after the bold code.
      out += std::string(bold ? ";" : "") + "38;2;" + std::to_string(RedOf(piece.color)) + ";" +
             std::to_string(GreenOf(piece.color)) + ";" + std::to_string(BlueOf(piece.color));
    }
    out += "m" + piece.text + "\x1b[0m";
  }
  return out;
}

bool LeavesLineOpen(const RenderedRecord& rendered, bool wasOpen) {
  // Searches backwards for the last piece with text; a record that prints nothing, such as a bare
  // clear, leaves the previous state standing.
  for (auto piece = rendered.pieces.rbegin(); piece != rendered.pieces.rend(); ++piece) {
    if (!piece->text.empty()) return piece->text.back() != '\n';
  }
  return wasOpen;
}

}  // namespace tovikdfu
