/*
 * Runs the device listing and the udev rule command against a packed tool and an in-process
 * backend whose HID interfaces the tests choose, and checks exit status, stdout and stderr. The
 * fixture adds three interfaces before each test, and the package read from dongles_.tool decides
 * which of them are listed and which ids go into the rule. One test rewrites that package before
 * each run, and the last one gives both commands a file without a package.
 */
#include "cli/device_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/exit_status.h"
#include "support/dongle_interface.h"
#include "support/in_process_dongles.h"
#include "support/packed_tool.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;

HidInterfaceInfo Interface(const std::string& marker, bool accessible = true) {
  HidInterfaceInfo info = testing::DongleInterface(marker, "hidraw4", "Acme", "Dongle");
  info.accessible = accessible;
  return info;
}

// An interface whose device has a serial number and a known location.
HidInterfaceInfo Identified(const std::string& marker) {
  HidInterfaceInfo info = Interface(marker);
  info.serialNumber = "SN0042";
  info.location = "1-1.4";
  return info;
}

class DeviceCommandsTest : public ::testing::Test {
 protected:
  testing::InProcessDongles dongles_{"device-commands"};

  void SetUp() override {
    // The order matters: "&mi_00" comes first and is not selected, so numbering the devices before
    // filtering would give 1 and 2 instead of 0 and 1. The two selected ones differ in the case of
    // their marker, in identity and in access.
    dongles_.backend.AddInterface(Interface("&mi_00"));
    dongles_.backend.AddInterface(Identified("&mi_02"));
    dongles_.backend.AddInterface(Interface("&MI_02", false));
  }
};

TEST_F(DeviceCommandsTest, ListsSelectedDevicesWithTheFixForMissingPermission) {
  const testing::CommandOutput list = dongles_.List(false);
  ASSERT_EQ(list.status, kExitSuccess) << list.err;
  std::istringstream lines(list.out);
  std::string first, second, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  // A third line would mean that the "&mi_00" interface was listed too, or that the permission
  // advice had moved to a line of its own.
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(first, "0  Acme Dongle(mi_02-" + testing::DongleNode("hidraw4") + ")  " +
                       Interface("&mi_02").path + "  serial SN0042  location 1-1.4");
  EXPECT_TRUE(second.starts_with("1  Acme Dongle(MI_02-" + testing::DongleNode("hidraw4") + ")  " +
                                 Interface("&MI_02").path + "  serial (none)  location (unknown)"))
      << second;
  EXPECT_NE(second.find("udevadm trigger"), std::string::npos) << second;
}

TEST_F(DeviceCommandsTest, ListAsJson) {
  const testing::CommandOutput list = dongles_.List(true);
  ASSERT_EQ(list.status, kExitSuccess);
  const auto json = nlohmann::json::parse(list.out);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["index"], 0);
  EXPECT_EQ(json[0]["display_text"], "Acme Dongle(mi_02-" + testing::DongleNode("hidraw4") + ")");
  EXPECT_EQ(json[0]["serial_number"], "SN0042");
  EXPECT_EQ(json[0]["location"], "1-1.4");
  EXPECT_EQ(json[1]["path"], Interface("&MI_02").path);
  // Where the text listing prints (none) and (unknown), the JSON holds empty strings.
  EXPECT_EQ(json[1]["serial_number"], "");
  EXPECT_EQ(json[1]["location"], "");
  EXPECT_EQ(json[1]["accessible"], false);
}

TEST_F(DeviceCommandsTest, NothingFoundIsSaidOnStderr) {
  InProcessBackend empty;
  std::ostringstream out, err;
  // Finding no device is still a success: stdout stays empty and the ids searched for go to
  // stderr.
  EXPECT_EQ(RunList(dongles_.tool, empty, false, out, err), kExitSuccess);
  EXPECT_TRUE(out.str().empty());
  EXPECT_NE(err.str().find("VID=1915 PID=520f"), std::string::npos) << err.str();
}

TEST_F(DeviceCommandsTest, UdevRuleForThePackagesIds) {
  std::ostringstream out, err;
  ASSERT_EQ(RunUdevRule(dongles_.tool, out, err), kExitSuccess);
  EXPECT_NE(out.str().find("SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1915\", "
                           "ATTRS{idProduct}==\"520f\", TAG+=\"uaccess\""),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find('@'), std::string::npos);
}

// An id of 0 means any, as in list: the rule leaves that condition out.
TEST_F(DeviceCommandsTest, UdevRuleLeavesOutAnIdOfZero) {
  struct Case {
    std::uint32_t vendorId, productId;
    std::string rule;
  };
  // In the last row 0xABCD0000 and 0x10000 both have a low half of zero, so neither condition
  // appears and the rule equals that of the 0, 0 row.
  const Case cases[] = {
      {0, 0x520F, R"(SUBSYSTEM=="hidraw", ATTRS{idProduct}=="520f", TAG+="uaccess")"},
      {0x1915, 0, R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1915", TAG+="uaccess")"},
      {0, 0, R"(SUBSYSTEM=="hidraw", TAG+="uaccess")"},
      {0xABCD0000, 0x10000, R"(SUBSYSTEM=="hidraw", TAG+="uaccess")"},  // low 16 bits, as list
  };
  for (const Case& c : cases) {
    PackageSettings settings;
    settings.vendorId = c.vendorId;
    settings.productId = c.productId;
    testing::WritePackedTool(dongles_.tool, settings);
    std::ostringstream out, err;
    ASSERT_EQ(RunUdevRule(dongles_.tool, out, err), kExitSuccess) << err.str();
    const std::string text = out.str();
    const std::size_t ruleLine = text.find("SUBSYSTEM");
    ASSERT_NE(ruleLine, std::string::npos) << text;
    // This compares from the first SUBSYSTEM to the end of the output, so the rule must be the
    // last line and no comment above it may contain that word.
    EXPECT_EQ(text.substr(ruleLine), c.rule + "\n") << std::hex << c.vendorId << " " << c.productId;
    EXPECT_TRUE(text.starts_with("# ")) << text;  // the comment lines above stay whole
  }
}

TEST_F(DeviceCommandsTest, RefusedPackages) {
  const fs::path plain = dongles_.tool.string() + "-plain";
  std::ofstream(plain) << "no package here";
  std::ostringstream out, err;
  EXPECT_EQ(RunList(plain, dongles_.backend, false, out, err), kExitRefused);
  EXPECT_EQ(RunUdevRule(plain, out, err), kExitRefused);
  // Both commands wrote to the same streams, so this covers the two refusals together.
  EXPECT_TRUE(out.str().empty());
  EXPECT_NE(err.str().find("package refused"), std::string::npos);
  fs::remove(plain);
}

}  // namespace
}  // namespace tovikdfu::cli
