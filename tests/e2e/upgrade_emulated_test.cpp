// tovikdfu-cli versions and upgrade, as their own processes, against tovikdfu-devsim.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/child_process.h"
#include "support/emulated_workspace.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

// Each test gets a fresh workspace, starts the simulated devices with options of its own, then
// runs the CLI as separate processes and judges them by exit status and output. The simulator is
// declared after the workspace, so it is destroyed first, while the workspace it was given still
// exists.
class UpgradeEmulatedTest : public ::testing::Test {
 protected:
  testing::EmulatedWorkspace workspace_{"e2e-upgrade"};  // image version 0x0100000000000000
  std::unique_ptr<testing::DevsimProcess> devsim_;

  // A second call would construct the new simulator before destroying the old one, with both over
  // the same workspace; the tests here call it once, before the first CLI run.
  void StartDevices(const std::vector<std::string>& options) {
    devsim_ = std::make_unique<testing::DevsimProcess>(workspace_, options);
  }

  // Hands back the process without waiting for it, so a test can watch or signal it while it runs;
  // the caller has to call Wait() for the status.
  std::unique_ptr<ChildProcess> Cli(const std::string& command,
                                    const std::vector<std::string>& options = {}) {
    return CliIn(workspace_.devices, command, options);
  }
  // The companion program looking for devices in `emulated` instead of devsim's directory.
  std::unique_ptr<ChildProcess> CliIn(const fs::path& emulated, const std::string& command,
                                      const std::vector<std::string>& options = {}) {
    return std::make_unique<ChildProcess>(workspace_.CliArguments(command, options, emulated));
  }
};

TEST_F(UpgradeEmulatedTest, UpgradeTheSecondDeviceWhichComesBackUnderAnotherPath) {
  StartDevices({"--count", "2", "--restart-new-path", "--restart-back-ms", "300",
                "--app-version", "0.9.0.7"});
  auto upgrade = Cli("upgrade", {"--device", "1"});
  EXPECT_EQ(upgrade->Wait(), 0) << upgrade->output();
  // The match stops at the opening parenthesis because the time taken differs from run to run.
  EXPECT_NE(upgrade->output().find("9.Wait for device initialization ...\n: => Success ("),
            std::string::npos) << upgrade->output();
  EXPECT_NE(upgrade->output().find("10.Upgrade Success\n11.Close USB Device\n"), std::string::npos);
  // Device indexes count from 0, so the second device is dev1; its socket under the restarted name
  // shows that the return really was under another path.
  EXPECT_TRUE(fs::exists(workspace_.devices / "dev1-restarted-1.sock"));

  auto untouched = Cli("versions", {"--device", "0"});
  EXPECT_EQ(untouched->Wait(), 0);
  EXPECT_NE(untouched->output().find("App Firmware Version: 0x0009000000000007"), std::string::npos)
      << untouched->output();
  auto upgraded = Cli("versions", {"--device", "1"});
  EXPECT_EQ(upgraded->Wait(), 0);
  EXPECT_NE(upgraded->output().find("App Firmware Version: 0x0100000000000000"), std::string::npos)
      << upgraded->output();
}

// The devices' serial numbers and locations, as list shows them, pick the device; it comes back
// from its restart under another path with the same serial number and location.
TEST_F(UpgradeEmulatedTest, ADeviceChosenBySerialNumberKeepsItsIdentityAcrossItsRestart) {
  StartDevices({"--count", "2", "--serial-prefix", "LINE3-", "--location-prefix", "3-2.",
                "--restart-new-path", "--restart-back-ms", "300", "--app-version", "0.9.0.7"});
  // Runs list anew at each call, so one expected value serves before and after the restart, order
  // included. The check inside is an EXPECT because gtest's ASSERT macros need a function
  // returning void.
  const auto listed = [&] {
    auto list = Cli("list", {"--json"});
    EXPECT_EQ(list->Wait(), 0);
    std::vector<std::string> identities;
    for (const auto& device : nlohmann::json::parse(list->output())) {
      identities.push_back(device["serial_number"].get<std::string>() + " at " +
                           device["location"].get<std::string>());
    }
    return identities;
  };
  const std::vector<std::string> identities = {"LINE3-0000 at 3-2.1", "LINE3-0001 at 3-2.2"};
  EXPECT_EQ(listed(), identities);

  auto upgrade = Cli("upgrade", {"--serial", "LINE3-0001"});
  EXPECT_EQ(upgrade->Wait(), 0) << upgrade->output();
  EXPECT_NE(upgrade->output().find("10.Upgrade Success\n"), std::string::npos) << upgrade->output();
  EXPECT_TRUE(fs::exists(workspace_.devices / "dev1-restarted-1.sock"));
  EXPECT_EQ(listed(), identities);

  // The upgrade chose the device by serial number; asking by location checks that both still lead
  // to the same device after its restart.
  auto upgraded = Cli("versions", {"--location", "3-2.2"});
  EXPECT_EQ(upgraded->Wait(), 0);
  EXPECT_NE(upgraded->output().find("App Firmware Version: 0x0100000000000000"), std::string::npos)
      << upgraded->output();
  auto untouched = Cli("versions", {"--serial", "LINE3-0000"});
  EXPECT_EQ(untouched->Wait(), 0);
  EXPECT_NE(untouched->output().find("App Firmware Version: 0x0009000000000007"), std::string::npos)
      << untouched->output();
}

// A client without UNIX sockets (the Windows build under wine) has only the descriptions to go
// by: devsim names a loopback port in each, and listing and talking work over the ports alone.
TEST_F(UpgradeEmulatedTest, DevicesAreReachedOverTheirLoopbackPortsAlone) {
  StartDevices({"--count", "2", "--serial-prefix", "TCP", "--app-version", "0.9.0.7"});
  const fs::path portsOnly = workspace_.root / "ports-only";
  fs::create_directories(portsOnly);
  // The directory is read once, so this relies on the descriptions being there as soon as
  // StartDevices returns. Copying just the .json files leaves the sockets behind, and a client
  // given this directory has the ports alone to connect through.
  for (const auto& entry : fs::directory_iterator(workspace_.devices)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream stream(entry.path());
    const auto description = nlohmann::json::parse(stream);
    EXPECT_TRUE(description.contains("tcp_port")) << entry.path();
    fs::copy_file(entry.path(), portsOnly / entry.path().filename());
  }

  auto list = CliIn(portsOnly, "list", {"--json"});
  EXPECT_EQ(list->Wait(), 0) << list->output();
  std::vector<std::string> serials;
  for (const auto& device : nlohmann::json::parse(list->output())) {
    serials.push_back(device["serial_number"]);
  }
  EXPECT_EQ(serials, (std::vector<std::string>{"TCP0000", "TCP0001"}));
  auto versions = CliIn(portsOnly, "versions", {"--serial", "TCP0001"});
  EXPECT_EQ(versions->Wait(), 0) << versions->output();
  EXPECT_NE(versions->output().find("App Firmware Version: 0x0009000000000007"), std::string::npos)
      << versions->output();
}

// The two exit statuses differ: 1 for an upgrade that started and failed, with its log closed in
// order, and 2 for a device index that matches nothing, where no log output may appear.
TEST_F(UpgradeEmulatedTest, FailuresAndUsageErrors) {
  StartDevices({"--fault", "dfu:0:no-reply"});
  auto failed = Cli("upgrade");
  EXPECT_EQ(failed->Wait(), 1);
  EXPECT_NE(failed->output().find("4.Upgrade Fail\n5.Close USB Device\n"), std::string::npos)
      << failed->output();
  auto missing = Cli("upgrade", {"--device", "3"});
  EXPECT_EQ(missing->Wait(), 2);
  EXPECT_TRUE(missing->output().empty());
}

TEST_F(UpgradeEmulatedTest, CtrlCStopsTheUpgrade) {
  // The start command is held up for 20 s, far longer than the signal takes to arrive, so the
  // interrupt lands in the middle of an upgrade and not after its end.
  StartDevices({"--fault", "start:0:late:20000"});
  auto upgrade = Cli("upgrade");
  // Signalling before this text appears could hit the process before the upgrade is under way, and
  // the step numbers expected below would not match.
  ASSERT_TRUE(upgrade->WaitForOutput("Send successfully", std::chrono::seconds(10))) << upgrade->output();
  upgrade->Signal(SIGINT);
  // 130 is the shell convention for an end by SIGINT: 128 + 2.
  EXPECT_EQ(upgrade->Wait(), 130);
  const std::string& log = upgrade->output();
  // Matching at the very end shows that closing the device is the last thing logged; the check
  // after it makes sure a stop is not reported as a failure too.
  EXPECT_TRUE(log.ends_with("6.Stop Upgrade\n7.Close USB Device\n")) << log;
  EXPECT_EQ(log.find("Upgrade Fail"), std::string::npos);
}

}  // namespace
}  // namespace tovikdfu
