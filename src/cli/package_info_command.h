#pragma once

#include <filesystem>
#include <ostream>

namespace tovikdfu::cli {

// `inspect`: the package of `file` (empty: this program) as text, or as one JSON object.
int RunInspect(const std::filesystem::path& file, bool json, std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
