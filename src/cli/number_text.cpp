/*
 * Parses the whole text or nothing: trailing characters and values beyond 64 bits are refused.
 */
#include "cli/number_text.h"

#include <charconv>

namespace tovikdfu::cli {

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  // A bare "0x" stays decimal and is refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace tovikdfu::cli
