#pragma once

// File names as the tool's own text, UTF-8, on every system. A path made from a plain string, or
// turned into one, goes through the system's narrow encoding, which on Windows is the ANSI code
// page: a Chinese file name would be garbled on the way in and throw on the way out.

#include <filesystem>
#include <string>
#include <string_view>

namespace tovikdfu {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tovikdfu
