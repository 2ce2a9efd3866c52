#pragma once

#include <filesystem>

namespace tovikdfu {

// A path that opens the running program's own executable file.
std::filesystem::path OwnExecutablePath();

}  // namespace tovikdfu
