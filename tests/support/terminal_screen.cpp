/*
 * Replays terminal output onto a grid that holds one character per cell, then reads the grid back
 * as plain lines. The first loop moves the cursor, erases, or writes at the cursor; the second
 * joins each row's cells and trims it.
 */
#include "support/terminal_screen.h"

#include <algorithm>

namespace tovikdfu::testing {

std::vector<std::string> ScreenLines(std::string_view output) {
  std::vector<std::vector<std::string>> cells(1);  // one UTF-8 character per cell
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t at = 0; at < output.size();) {
    const char c = output[at];
    if (c == '\r') {
      column = 0;
      ++at;
    } else if (c == '\n') {
      // The column is kept, and a row is added as soon as the cursor passes the last one, so
      // cells[row] exists in every branch.
      if (++row == cells.size()) cells.emplace_back();
      ++at;
    } else if (c == '\x1b' && output.substr(at, 2) == "\x1b[") {
      std::size_t final = at + 2;  // parameters run up to a final byte from '@' to '~'
      while (final < output.size() && (output[final] < '@' || output[final] > '~')) ++final;
      const std::string_view parameters = output.substr(at + 2, final - at - 2);
      const bool toTheEnd = parameters.empty() || parameters == "0";
      const char command = final < output.size() ? output[final] : '\0';
      if ((command == 'K' || command == 'J') && toTheEnd) {
        // The minimum keeps resize from growing the row when the cursor stands to the right of its
        // text.
        cells[row].resize(std::min(column, cells[row].size()));
      }
      if (command == 'J' && toTheEnd) cells.resize(row + 1);
      if (command == 'A') {
        const std::size_t up = parameters.empty() ? 1 : std::stoul(std::string(parameters));
        row -= std::min(up, row);
      }
      // For a sequence cut off by the end of the output, this lands past the end and stops the
      // loop.
      at = final + 1;
    } else {
      std::size_t length = 1;
      while (at + length < output.size() && (output[at + length] & 0xC0) == 0x80) ++length;
      std::vector<std::string>& line = cells[row];
      if (line.size() <= column) line.resize(column + 1, " ");
      line[column++] = std::string(output.substr(at, length));
      at += length;
    }
  }
  std::vector<std::string> lines;
  for (const std::vector<std::string>& line : cells) {
    std::string text;
    for (const std::string& cell : line) text += cell;
    // On a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(std::move(text));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace tovikdfu::testing
