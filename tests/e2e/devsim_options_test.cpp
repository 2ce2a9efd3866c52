// tovikdfu-devsim's command line: a malformed option is a usage error, never a crash; devices
// that arrive, leave and come back as the schedule options say, as tovikdfu-cli list sees them.

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/child_process.h"
#include "support/emulated_workspace.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::EmulatedWorkspace;

// A directory that does not exist: an option value wrongly taken makes the program end
// (status 1) instead of serving devices.
std::string MissingDirectory() {
  return (fs::path(::testing::TempDir()) / ("devsim-none-" + std::to_string(::getpid())))
      .string();
}

// devsim with `options` (each quoted) in a missing directory, stderr in its output.
std::unique_ptr<ChildProcess> DevsimInMissingDirectory(const std::vector<std::string>& options) {
  std::string command = std::string("exec ") + TOVIKDFU_DEVSIM + " --dir " + MissingDirectory();
  for (const std::string& option : options) command += " '" + option + "'";
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", command + " 2>&1"});
}

TEST(DevsimOptions, AMalformedFaultIsAUsageError) {
  const char* const faults[] = {
      "data:x:no-reply",      "data:-1:no-reply",    "data::no-reply",
      "data:0:late:soon",     "data:0:late:",        "data:0:late:5:7",
      "data:99999999999:late", "frob:0:no-reply",    "data:0:unheard-of",
  };
  for (const char* fault : faults) {
    const auto devsim = DevsimInMissingDirectory({"--fault", fault});
    EXPECT_EQ(devsim->Wait(), static_cast<int>(CLI::ExitCodes::ValidationError)) << fault;
    EXPECT_NE(devsim->output().find("--fault"), std::string::npos) << fault << devsim->output();
  }
}

TEST(DevsimOptions, ABadScheduleOrDeviceFaultIsAUsageError) {
  struct Case {
    std::vector<std::string> options;
    std::string named;  // the option the error message names
    CLI::ExitCodes status;
  };
  const Case cases[] = {
      {{"--arrive-every", "-1"}, "--arrive-every", CLI::ExitCodes::ValidationError},
      {{"--arrive-every", "1.5"}, "--arrive-every", CLI::ExitCodes::ValidationError},
      {{"--stay-ms", "soon"}, "--stay-ms", CLI::ExitCodes::ValidationError},
      {{"--stay-ms", "99999999999"}, "--stay-ms", CLI::ExitCodes::ValidationError},
      {{"--stay-ms", "100", "--replug-ms", "-5"}, "--replug-ms", CLI::ExitCodes::ValidationError},
      // Coming back needs leaving first.
      {{"--replug-ms", "500"}, "--stay-ms", CLI::ExitCodes::RequiresError},
      {{"--count", "2", "--device-fault", "2:data:0:no-reply"}, "--device-fault",
       CLI::ExitCodes::ValidationError},
      {{"--device-fault", "x:data:0:no-reply"}, "--device-fault", CLI::ExitCodes::ValidationError},
      {{"--device-fault", "-1:data:0:no-reply"}, "--device-fault", CLI::ExitCodes::ValidationError},
      {{"--device-fault", "data:0:no-reply"}, "--device-fault", CLI::ExitCodes::ValidationError},
      {{"--device-fault", "0"}, "--device-fault", CLI::ExitCodes::ValidationError},
      {{"--device-fault", "0:data:0:unheard-of"}, "--device-fault",
       CLI::ExitCodes::ValidationError},
      {{"--device-fault", "0:data:0:late:5:7"}, "--device-fault", CLI::ExitCodes::ValidationError},
      // A device's files stay in the served directory.
      {{"--name-prefix", "../dev"}, "--name-prefix", CLI::ExitCodes::ValidationError},
      {{"--name-prefix", ""}, "--name-prefix", CLI::ExitCodes::ValidationError},
  };
  for (const Case& c : cases) {
    const std::string name = ::testing::PrintToString(c.options);
    SCOPED_TRACE(name);
    const auto devsim = DevsimInMissingDirectory(c.options);
    EXPECT_EQ(devsim->Wait(), static_cast<int>(c.status));
    EXPECT_NE(devsim->output().find(c.named), std::string::npos) << devsim->output();
  }
}

// What `tovikdfu-cli list --json` shows of each device: "SERIAL at LOCATION on NODE", NODE the
// instance part of its path (between the second and the third '#').
std::vector<std::string> Listed(const EmulatedWorkspace& workspace) {
  ChildProcess list(workspace.CliArguments("list", {"--json"}));
  EXPECT_EQ(list.Wait(), 0);
  std::vector<std::string> devices;
  for (const auto& device : nlohmann::json::parse(list.output())) {
    const std::string path = device["path"];
    const std::size_t second = path.find('#', path.find('#') + 1);
    devices.push_back(device["serial_number"].get<std::string>() + " at " +
                      device["location"].get<std::string>() + " on " +
                      path.substr(second + 1, path.find('#', second + 1) - second - 1));
  }
  return devices;
}

// The lists seen one after the other, each different from the one before, until `enough` says
// so of them or 20 s have passed.
using Sightings = std::vector<std::vector<std::string>>;
Sightings WatchList(const EmulatedWorkspace& workspace,
                    const std::function<bool(const Sightings&)>& enough) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Sightings seen;
  while (!(!seen.empty() && enough(seen)) && std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> now = Listed(workspace);
    if (seen.empty() || seen.back() != now) seen.push_back(std::move(now));
    // Each look is a process of its own: leave the machine some room between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

TEST(DevsimSchedule, DevicesArriveOneAfterAnother) {
  const EmulatedWorkspace workspace("e2e-devsim-arrive");
  testing::DevsimProcess devsim(workspace, {"--count", "3", "--serial-prefix", "AR",
                                            "--location-prefix", "4-1.", "--arrive-every", "1000"});
  const Sightings seen = WatchList(workspace, [](const Sightings& s) { return s.back().size() == 3; });

  const std::string pid = std::to_string(devsim.pid());
  const std::string first = "AR0000 at 4-1.1 on emu0-" + pid;
  const std::string second = "AR0001 at 4-1.2 on emu1-" + pid;
  const std::string third = "AR0002 at 4-1.3 on emu2-" + pid;
  EXPECT_EQ(seen, (Sightings{{first}, {first, second}, {first, second, third}}));
  devsim.Signal(SIGINT);
  EXPECT_EQ(devsim.Wait(), 0);
  EXPECT_EQ(devsim.output(),
            "dev0 (serial AR0000) plugged in\n"
            "serving 3 emulated devices in " + workspace.devices.string() + "\n"
            "dev1 (serial AR0001) plugged in\n"
            "dev2 (serial AR0002) plugged in\n");
}

// Unplugged, the device is gone from the list; plugged back in, it is there as it was, under
// the same path, and again and again.
TEST(DevsimSchedule, ADeviceLeavesAndComesBackAsItWas) {
  const EmulatedWorkspace workspace("e2e-devsim-replug");
  testing::DevsimProcess devsim(workspace, {"--serial-prefix", "LV", "--location-prefix", "5-2.",
                                            "--stay-ms", "700", "--replug-ms", "700"});
  const Sightings seen = WatchList(workspace, [](const Sightings& s) { return s.size() == 5; });

  const std::string device = "LV0000 at 5-2.1 on emu0-" + std::to_string(devsim.pid());
  EXPECT_EQ(seen, (Sightings{{device}, {}, {device}, {}, {device}}));
  ASSERT_TRUE(devsim.WaitForOutput("dev0 (serial LV0000) plugged in\n"
                                   "serving 1 emulated device in " +
                                       workspace.devices.string() +
                                       "\n"
                                       "dev0 (serial LV0000) unplugged\n"
                                       "dev0 (serial LV0000) plugged in\n",
                                   std::chrono::seconds(10)))
      << devsim.output();
  devsim.Signal(SIGINT);
  EXPECT_EQ(devsim.Wait(), 0);
}

// --serial gives every device the same serial number, and without --location-prefix no
// location: twins, told apart by their paths alone. A prefix as well is a usage error.
TEST(DevsimOptions, TwinsShareOneSerialNumber) {
  const auto both = DevsimInMissingDirectory({"--serial", "TWIN", "--serial-prefix", "P"});
  EXPECT_EQ(both->Wait(), static_cast<int>(CLI::ExitCodes::ExcludesError));
  EXPECT_NE(both->output().find("--serial-prefix"), std::string::npos) << both->output();

  const EmulatedWorkspace workspace("e2e-devsim-twins");
  testing::DevsimProcess devsim(workspace, {"--count", "2", "--serial", "TWIN"});
  const std::string pid = std::to_string(devsim.pid());
  EXPECT_EQ(Listed(workspace), (std::vector<std::string>{"TWIN at  on emu0-" + pid,
                                                         "TWIN at  on emu1-" + pid}));
  devsim.Signal(SIGINT);
  EXPECT_EQ(devsim.Wait(), 0);
}

// A stop ends the program at once, whether its devices are due to arrive, to leave or to come
// back, and it leaves no file behind.
TEST(DevsimSchedule, AStopEndsEveryTimelineAndLeavesNoFiles) {
  struct Case {
    std::string name;
    std::string stayMs;
    std::string awaited;  // the line after which devsim is stopped
  };
  // dev1 arrives an hour after dev0, dev2 two hours after.
  const Case cases[] = {
      {"dev0 there for an hour", "3600000", "serving"},
      {"dev0 away for an hour", "100", "dev0 (serial EMU0) unplugged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EmulatedWorkspace workspace("e2e-devsim-stop");
    testing::DevsimProcess devsim(workspace, {"--count", "3", "--arrive-every", "3600000",
                                              "--stay-ms", c.stayMs, "--replug-ms", "3600000"});
    ASSERT_TRUE(devsim.WaitForOutput(c.awaited, std::chrono::seconds(10))) << devsim.output();
    devsim.Signal(SIGTERM);
    EXPECT_EQ(devsim.Wait(), 0);
    EXPECT_TRUE(fs::is_empty(workspace.devices));
  }
}

}  // namespace
}  // namespace tovikdfu
