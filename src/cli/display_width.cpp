/*
 * Measures and cuts UTF-8 text by terminal columns instead of bytes. CharacterAt splits off one
 * unit at a time, and both DisplayWidth and CutToColumns step through the text with it, so they
 * agree on every width. FitToWidth relies on that agreement when it pads.
 */
#include "cli/display_width.h"

#include <algorithm>

namespace tovikdfu::cli {
namespace {

struct Character {
  std::size_t bytes;
  std::size_t columns;
};

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The character or control sequence that starts at text[at]; a stray continuation byte counts
// as a character of its own.
Character CharacterAt(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) == "\x1b[") {
    std::size_t final = at + 2;  // parameters run up to a final byte from '@' to '~'
    while (final < text.size() && (text[final] < '@' || text[final] > '~')) ++final;
    // An unfinished sequence takes the rest of the text; "\x1b[31m" is 5 bytes and 0 columns.
    return {std::min(final + 1, text.size()) - at, 0};
  }
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A character cut off by the end of the text is counted byte by byte, so nothing is read past
  // it.
  if (length == 1 || at + length > text.size()) return {1, 1};
  // The mask keeps the lead byte's payload bits: E4 B8 AD gives 4, then 0x138, then 0x4E2D, which
  // is wide.
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {length, IsWide(code) ? 2u : 1u};
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = CharacterAt(text, at);
    columns += c.columns;
    at += c.bytes;
  }
  return columns;
}

std::string CutToColumns(std::string_view text, std::size_t width) {
  std::string cut;
  std::size_t columns = 0;
  bool full = false;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = CharacterAt(text, at);
    // Stays set once a character did not fit. With width 2, "a中b" gives "a": the b would fit but
    // must not follow a gap.
    full = full || columns + c.columns > width;
    if (!full || c.columns == 0) {
      cut.append(text.substr(at, c.bytes));
      columns += c.columns;
    }
    at += c.bytes;
  }
  return cut;
}

std::string FitToWidth(std::string_view text, std::size_t width) {
  std::string fitted = CutToColumns(text, width);
  // The cut text is never wider than `width`, so the unsigned subtraction cannot wrap.
  return fitted + std::string(width - DisplayWidth(fitted), ' ');
}

}  // namespace tovikdfu::cli
