#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovikdfu::cli {

// The columns a UTF-8 text takes on a terminal: two for each East Asian wide character (the
// Chinese step names), none for a control sequence (a colour), one for any other character.
std::size_t DisplayWidth(std::string_view text);

// `text` cut to at most `width` columns, never inside a character; the control sequences after
// the cut are kept, so that a colour begun before it is still ended.
std::string CutToColumns(std::string_view text, std::size_t width);

// `text` cut to at most `width` columns and padded with spaces to exactly `width`.
std::string FitToWidth(std::string_view text, std::size_t width);

}  // namespace tovikdfu::cli
