/*
 * Formats the image's version once and compares it with both reported texts. Lengths must agree
 * too, so an empty entry never matches a non-empty version.
 */
#include "protocol/image_version_rule.h"

#include <algorithm>
#include <cctype>

namespace tovikdfu {

bool RunsImageVersion(const std::array<std::string, 2>& versions, const ImageHeader& image) {
  const std::string expected = FormatImageVersion(image);
  return std::ranges::any_of(versions, [&](const std::string& version) {
    return std::equal(version.begin(), version.end(), expected.begin(), expected.end(),
                      [](char a, char b) {
                        // std::tolower is undefined for negative values other than EOF, hence the
                        // casts.
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  });
}

}  // namespace tovikdfu
