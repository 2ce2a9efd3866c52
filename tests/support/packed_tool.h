#pragma once

#include <filesystem>

#include "package/package_settings.h"

namespace tovikdfu::testing {

// Writes a small stand-in tool with a package carrying a sample image and `settings`.
void WritePackedTool(const std::filesystem::path& file, const PackageSettings& settings);

}  // namespace tovikdfu::testing
