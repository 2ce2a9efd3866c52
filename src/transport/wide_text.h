#pragma once

#include <string>

namespace tovikdfu {

// hidapi's wide strings (UTF-32 on Linux, UTF-16 on Windows) as UTF-8; a null pointer gives
// the empty text, and what is not a valid character becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text);

}  // namespace tovikdfu
