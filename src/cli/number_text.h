#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovikdfu::cli {

// A whole number in decimal or 0x-hexadecimal ("256", "0x046D"); nothing for anything else,
// signs and surrounding blanks included.
std::optional<std::uint64_t> ParseNumber(std::string_view text);

}  // namespace tovikdfu::cli
