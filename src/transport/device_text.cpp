/*
 * Turns a device's strings and interface path into one line of text of bounded length.
 * BuildDisplayText asks PathPart for the short form of the path, PathPart finds its starting point
 * through FindNoCase, and of the pieces joined only the path's is ever shortened.
 * ChooseSelectedIndex stands apart and works on numbers alone.
 */
#include "transport/device_text.h"

#include <algorithm>

namespace tovikdfu {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The longest prefix of `text` of at most `room` bytes that does not cut a UTF-8 character.
std::string_view FittingPrefix(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text;
  // text[end] is the first byte left out; while it is a continuation byte, the cut lies inside a
  // character and moves back. With room 2 and "a" before a three-byte character, end goes from 2
  // to 1.
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::optional<std::size_t> FindNoCase(std::string_view text, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return std::nullopt;
  for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
    if (text[at] != pattern[0]) continue;
    const bool rest = std::equal(pattern.begin() + 1, pattern.end(), text.begin() + at + 1,
                                 [](char p, char t) { return LowerAscii(p) == LowerAscii(t); });
    if (rest) return at;
  }
  return std::nullopt;
}

std::string PathPart(std::string_view path) {
  const auto pid = FindNoCase(path, "&PID");
  if (!pid) return {};
  const std::size_t ampersand = path.find('&', *pid + 4);
  if (ampersand == std::string_view::npos) return {};
  const std::size_t brace = path.find('{', ampersand + 1);
  if (brace == std::string_view::npos) return {};
  // For "&PID_520F&MI_00#7&2a1b3c&0&0000#{" the piece is "MI_00#7&2a1b3c&0&0000#", and the result
  // "MI_00-7-2a1b3c-0-0000".
  std::string_view piece = path.substr(ampersand + 1, brace - ampersand - 1);
  while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == '#') piece.remove_suffix(1);
  std::string part(piece);
  std::replace_if(part.begin(), part.end(), [](char c) { return c == '#' || c == '&'; }, '-');
  return part;
}

std::string BuildDisplayText(std::string_view manufacturer, std::string_view product,
                             std::string_view path) {
  std::string text;
  const auto addWhole = [&text](std::string_view piece) {
    if (text.size() + piece.size() <= kDisplayTextLimit) text += piece;
  };
  addWhole(manufacturer);
  addWhole(" ");
  addWhole(product);
  addWhole("(");
  // The subtraction cannot wrap, since addWhole never lets the text pass the limit. A path part
  // that fills the room leaves none for the closing bracket.
  text += FittingPrefix(PathPart(path), kDisplayTextLimit - text.size());
  addWhole(")");
  return text;
}

int ChooseSelectedIndex(int selectedIndex, int itemCount) {
  return selectedIndex >= itemCount ? 0 : selectedIndex;
}

}  // namespace tovikdfu
