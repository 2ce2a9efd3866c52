/*
 * Sets up a test's directory with a packed tool in it and builds the command lines that run the
 * CLI and devsim over that directory. The same vendor and product ids go into the tool's package
 * and to devsim, so the one selects what the other serves. A workspace has to outlive the
 * DevsimProcess started on it, since its destructor deletes the directory.
 */
#include "support/emulated_workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "support/packed_tool.h"

namespace tovikdfu::testing {
namespace {

constexpr std::uint16_t kVendorId = 0x1915;

std::vector<std::string> DevsimArguments(const EmulatedWorkspace& workspace,
                                         const std::vector<std::string>& options) {
  // The ids are passed in decimal: 0x1915 as 6421, 0x520F as 21007.
  std::vector<std::string> arguments = {
      TOVIKDFU_DEVSIM,           "--dir", workspace.devices.string(),         "--vid",
      std::to_string(kVendorId), "--pid", std::to_string(workspace.productId)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

}  // namespace

EmulatedWorkspace::EmulatedWorkspace(const std::string& name, std::uint16_t product)
    : root(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()))),
      devices(root / "devices"),
      tool(root / "tool"),
      productId(product) {
  // This creates root too, where the tool is written next.
  std::filesystem::create_directories(devices);
  PackageSettings settings;
  settings.vendorId = kVendorId;
  settings.productId = product;
  settings.language = 1;
  WritePackedTool(tool, settings);
}

EmulatedWorkspace::~EmulatedWorkspace() {
  std::filesystem::remove_all(root);
}

std::vector<std::string> EmulatedWorkspace::CliArguments(
    const std::string& command, const std::vector<std::string>& options,
    const std::filesystem::path& emulated) const {
  std::vector<std::string> arguments = {
      TOVIKDFU_CLI,  command,      "--package",
      tool.string(), "--emulated", (emulated.empty() ? devices : emulated).string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

DevsimProcess::DevsimProcess(const EmulatedWorkspace& workspace,
                             const std::vector<std::string>& options)
    : ChildProcess(DevsimArguments(workspace, options)) {
  // The base class is complete by now, so throwing here still runs ~ChildProcess, which stops
  // devsim. If devsim closes its stdout early, the wait ends before the 10 s are up.
  if (!WaitForOutput("serving", std::chrono::seconds(10))) {
    throw std::runtime_error("tovikdfu-devsim did not serve its devices within 10 s; it said: " +
                             output());
  }
}

}  // namespace tovikdfu::testing
