/*
 * Turns zero-terminated wide text into UTF-8 one code point at a time: the loop decodes each
 * value, joining UTF-16 pairs where wchar_t has two bytes, and a helper appends it as one to four
 * bytes.
 */
#include "transport/wide_text.h"

#include <cstdint>

namespace tovikdfu {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  // Done before the length is chosen, so a bad value takes the three-byte branch and comes out as
  // EF BF BD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const wchar_t* at = text; *at != 0; ++at) {
    char32_t c = static_cast<char32_t>(*at);
    if constexpr (sizeof(wchar_t) == 2) {
      // UTF-16: join a surrogate pair; a lone surrogate becomes U+FFFD.
      const auto next = static_cast<char32_t>(at[1]);
      if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Reading at[1] stays in bounds, as it
        // is at worst the terminator.
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++at;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace tovikdfu
