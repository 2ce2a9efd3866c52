#pragma once

#include <filesystem>
#include <ostream>

namespace tovikdfu::cli {

// `inspect`: the package of `file` (empty: this program) as text, or as one JSON object. With a
// `key` file, also whether the image's signature verifies with that public key.
int RunInspect(const std::filesystem::path& file, bool json, const std::filesystem::path& key,
               std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
