#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tovikdfu::testing {

// A test's own directory, named after it and this process: a directory for emulated devices
// and, beside it, a packed tool whose package selects the devices of vendor 1915 and product
// `product` and speaks English. Removed with everything in it at the end.
struct EmulatedWorkspace {
  explicit EmulatedWorkspace(const std::string& name, std::uint16_t product = 0x520F);
  ~EmulatedWorkspace();
  EmulatedWorkspace(const EmulatedWorkspace&) = delete;
  EmulatedWorkspace& operator=(const EmulatedWorkspace&) = delete;

  // tovikdfu-cli's `command` with the packed tool's package, over the devices in `devices` (or
  // in `emulated`, when given), followed by `options`.
  std::vector<std::string> CliArguments(const std::string& command,
                                        const std::vector<std::string>& options = {},
                                        const std::filesystem::path& emulated = {}) const;

  std::filesystem::path root;
  std::filesystem::path devices;
  std::filesystem::path tool;
  std::uint16_t productId;
};

// tovikdfu-devsim serving the workspace's devices (its ids, in its `devices`) as `options` say,
// once it says that it serves them. When it does not within 10 s, the constructor throws, which
// ends the test as a failure with what devsim printed. Stopped (SIGTERM) when destroyed.
class DevsimProcess final : public ChildProcess {
 public:
  DevsimProcess(const EmulatedWorkspace& workspace, const std::vector<std::string>& options);
};

}  // namespace tovikdfu::testing
