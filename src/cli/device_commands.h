#pragma once

#include <filesystem>
#include <ostream>

#include "transport/hid_backend.h"

namespace tovikdfu::cli {

// `list`: the devices that the package's ids and filter select, in list order.
int RunList(const std::filesystem::path& packageFile, HidBackend& backend, bool json,
            std::ostream& out, std::ostream& err);

// `udev-rule`: the udev rule that lets the user at the seat open the package's devices.
int RunUdevRule(const std::filesystem::path& packageFile, std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
