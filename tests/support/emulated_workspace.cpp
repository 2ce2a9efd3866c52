#include "support/emulated_workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/packed_tool.h"

namespace tovikdfu::testing {

EmulatedWorkspace::EmulatedWorkspace(const std::string& name)
    : root(std::filesystem::path(::testing::TempDir()) /
           (name + "-" + std::to_string(::getpid()))),
      devices(root / "devices"),
      tool(root / "tool") {
  std::filesystem::create_directories(devices);
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.language = 1;
  WritePackedTool(tool, settings);
}

EmulatedWorkspace::~EmulatedWorkspace() { std::filesystem::remove_all(root); }

}  // namespace tovikdfu::testing
