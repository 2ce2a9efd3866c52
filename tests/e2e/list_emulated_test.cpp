// tovikdfu-cli list --emulated, as its own process, against interfaces served by this one.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "devsim/emulated_interface.h"
#include "support/dongle_interface.h"
#include "support/packed_tool.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command, int& status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 4096> chunk{};
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    output.append(chunk.data(), n);
  }
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

HidInterfaceInfo Interface(const std::string& marker) {
  HidInterfaceInfo info = testing::DongleInterface(marker, "emu0", "Emulated", "BLE Dongle");
  info.serialNumber = "SN7";
  info.location = "2-1";
  return info;
}

TEST(ListEmulated, TheCompanionProgramListsServedInterfaces) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("e2e-list-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  testing::WritePackedTool(dir / "tool", settings);
  const auto silent = [](const Report&) { return devsim::Response{}; };
  devsim::EmulatedInterface keyboard(dir / "", "if0", Interface("&mi_00"), silent);
  devsim::EmulatedInterface dfu(dir / "", "if2", Interface("&mi_02"), silent);

  int status = -1;
  const std::string base = std::string(TOVIKDFU_CLI) + " list --package " +
                           (dir / "tool").string() + " --emulated " + dir.string();
  const std::string text = Capture(base, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "0  Emulated BLE Dongle(mi_02-" + testing::DongleNode("emu0") + ")  " +
                      Interface("&mi_02").path + "  serial SN7  location 2-1\n");

  const auto json = nlohmann::json::parse(Capture(base + " --json", status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["path"], Interface("&mi_02").path);
  EXPECT_EQ(json[0]["serial_number"], "SN7");
  EXPECT_EQ(json[0]["location"], "2-1");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovikdfu
