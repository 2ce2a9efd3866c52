#pragma once

#include <string>
#include <string_view>

namespace tovikdfu {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A caption as UTF-8 text. Packages made on Chinese Windows systems carry GBK captions, so text
// that is not valid UTF-8 is decoded as GBK; bytes that are neither become U+FFFD.
std::string CaptionToUtf8(std::string_view caption);

}  // namespace tovikdfu
