// tovikdfu-cli list --emulated, as its own process, against interfaces served by this one.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devsim/emulated_interface.h"
#include "support/child_process.h"
#include "support/dongle_interface.h"
#include "support/emulated_workspace.h"

namespace tovikdfu {
namespace {

using testing::ChildProcess;

// Both interfaces share node, serial number and location and differ only in the marker. The test
// calls this again with "&mi_02" to work out the path it expects, so equal markers must give equal
// paths.
HidInterfaceInfo Interface(const std::string& marker) {
  HidInterfaceInfo info = testing::DongleInterface(marker, "emu0", "Emulated", "BLE Dongle");
  info.serialNumber = "SN7";
  info.location = "2-1";
  return info;
}

TEST(ListEmulated, TheCompanionProgramListsServedInterfaces) {
  const testing::EmulatedWorkspace workspace("e2e-list");
  const auto silent = [](const Report&) { return devsim::Response{}; };
  // Served only to be left out: the expected outputs hold the "&mi_02" interface alone, and it
  // gets index 0 although this one was created first.
  devsim::EmulatedInterface keyboard(workspace.devices, "if0", Interface("&mi_00"), silent);
  devsim::EmulatedInterface dfu(workspace.devices, "if2", Interface("&mi_02"), silent);

  ChildProcess list(workspace.CliArguments("list"));
  EXPECT_EQ(list.Wait(), 0);
  EXPECT_EQ(list.output(), "0  Emulated BLE Dongle(mi_02-" + testing::DongleNode("emu0") + ")  " +
                               Interface("&mi_02").path + "  serial SN7  location 2-1\n");

  ChildProcess listJson(workspace.CliArguments("list", {"--json"}));
  EXPECT_EQ(listJson.Wait(), 0);
  const auto json = nlohmann::json::parse(listJson.output());
  // Stops the test here on an empty array, since indexing a const JSON array past its end is
  // undefined.
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["path"], Interface("&mi_02").path);
  EXPECT_EQ(json[0]["serial_number"], "SN7");
  EXPECT_EQ(json[0]["location"], "2-1");
}

}  // namespace
}  // namespace tovikdfu
