#pragma once

#include <filesystem>
#include <string>

namespace tovikdfu::testing {

// A test's own directory, named after it and this process: a directory for emulated devices
// and, beside it, a packed tool whose package selects devsim's devices (1915:520F) and speaks
// English. Removed with everything in it at the end.
struct EmulatedWorkspace {
  explicit EmulatedWorkspace(const std::string& name);
  ~EmulatedWorkspace();
  EmulatedWorkspace(const EmulatedWorkspace&) = delete;
  EmulatedWorkspace& operator=(const EmulatedWorkspace&) = delete;

  std::filesystem::path root;
  std::filesystem::path devices;
  std::filesystem::path tool;
};

}  // namespace tovikdfu::testing
