#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

#include "package/package_reader.h"

namespace tovikdfu::cli {

// The package a command works with: that of `file`, or of this program when `file` is empty.
// A refused package is reported on `err` as "tovikdfu-cli COMMAND: FILE: package refused: …".
std::optional<Package> LoadCommandPackage(const std::filesystem::path& file,
                                          std::string_view command, std::ostream& err);

}  // namespace tovikdfu::cli
