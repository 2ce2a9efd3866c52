// tovikdfu-cli station as its own process, against tovikdfu-devsim.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "support/child_process.h"
#include "support/emulated_workspace.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_screen.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

class StationEmulatedTest : public ::testing::Test {
 protected:
  testing::EmulatedWorkspace workspace_{"e2e-station"};
  fs::path record_ = workspace_.root / "record.jsonl";
};

// Ctrl-C reaches every device at its next checkpoint: each writes its stop lines and is
// recorded as stopped.
TEST_F(StationEmulatedTest, CtrlCStopsEveryDevice) {
  // Each device answers the start of the upgrade only after 20 s: all are waiting when stopped.
  const testing::DevsimProcess devsim(
      workspace_, {"--count", "3", "--serial-prefix", "ST", "--location-prefix", "9-1.", "--fault",
                   "start:0:late:20000"});
  ChildProcess station(workspace_.CliArguments("station", {"--record", record_.string()}));
  const std::vector<std::string> prefixes = {"[9-1.1 ST0000] ", "[9-1.2 ST0001] ",
                                             "[9-1.3 ST0002] "};
  for (const std::string& prefix : prefixes) {
    ASSERT_TRUE(station.WaitForOutput(prefix + ": => Send successfully", std::chrono::seconds(10)))
        << station.output();
  }
  station.Signal(SIGINT);
  ASSERT_EQ(station.Wait(), 130) << station.output();

  const std::string& out = station.output();
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(prefix);
    // The device's own lines, which other devices' lines may come between.
    std::vector<std::string> own;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
      if (line.starts_with(prefix)) own.push_back(line.substr(prefix.size()));
    }
    ASSERT_GE(own.size(), 3u) << out;
    EXPECT_EQ(std::vector<std::string>(own.end() - 3, own.end()),
              (std::vector<std::string>{"6.Stop Upgrade", "7.Close USB Device",
                                        "result: stopped (Start device firmware upgrade)"}))
        << out;
  }
  EXPECT_EQ(out.find("Upgrade Fail"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("station: 3 devices, 3 attempts: 0 success, 0 failed, 0 current, "
                            "3 stopped, 0 unconfirmed\n"))
      << out;

  std::ifstream record(record_);
  std::set<std::string> serials;
  for (std::string line; std::getline(record, line);) {
    const nlohmann::json object = nlohmann::json::parse(line);
    EXPECT_EQ(object["result"], "stopped") << line;
    EXPECT_EQ(object["failed_step"], "Start device firmware upgrade") << line;
    serials.insert(object["serial_number"]);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"ST0000", "ST0001", "ST0002"}));
}

// Without --watch an empty hub is a usage error, as are bad options; with it, the station waits
// for devices and a Ctrl-C before any came ends it as a success.
TEST_F(StationEmulatedTest, UsageErrorsAndAnEmptyHub) {
  const std::vector<std::vector<std::string>> refused = {
      {}, {"--jobs", "0"}, {"--jobs", "x"}, {"--record", ""}};
  for (const std::vector<std::string>& options : refused) {
    ChildProcess station(workspace_.CliArguments("station", options));
    EXPECT_EQ(station.Wait(), 2) << (options.empty() ? "" : options[0]);
  }
  ChildProcess watching(workspace_.CliArguments("station", {"--watch"}));
  ASSERT_TRUE(watching.WaitForOutput("Ctrl-C ends\n", std::chrono::seconds(10)));
  watching.Signal(SIGINT);
  EXPECT_EQ(watching.Wait(), 0);
  EXPECT_EQ(watching.output(),
            "station: watching for devices of the package; Ctrl-C ends\n"
            "station: 0 devices, 0 attempts: 0 success, 0 failed, 0 current, 0 stopped, "
            "0 unconfirmed\n");
}

// On a terminal the devices share one table, drawn again in place as they go: what stays on the
// screen is one row per device with its full bar and result, the counts under them and the
// summary line.
TEST_F(StationEmulatedTest, OnATerminalATableShowsEveryDevice) {
  // Each device away for a second in its restart: the table, drawn every 100 ms, is drawn many
  // times while they run, however slow the machine.
  const testing::DevsimProcess devsim(
      workspace_, {"--count", "3", "--serial-prefix", "TB", "--location-prefix", "8-1.",
                   "--report-us", "500", "--restart-back-ms", "1000"});
  const testing::TerminalRun run =
      testing::RunInPseudoTerminal(workspace_.CliArguments("station"), 140);
  ASSERT_EQ(run.status, 0) << run.output;

  const std::vector<std::string> screen = testing::ScreenLines(run.output);
  ASSERT_EQ(screen.size(), 6u) << run.output;
  EXPECT_TRUE(screen[0].starts_with("LOCATION  SERIAL  STEP")) << screen[0];
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::string& row = screen[static_cast<std::size_t>(n) + 1];
    EXPECT_TRUE(row.starts_with("8-1." + std::to_string(n + 1) + "     TB000" + std::to_string(n)))
        << row;
    EXPECT_NE(row.find("[" + std::string(20, '#') + "] 100%"), std::string::npos) << row;
    EXPECT_NE(row.find("KiB/s"), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with("success")) << row;
  }
  EXPECT_TRUE(screen[4].starts_with("done 3  failed 0  current 0  running 0  |")) << screen[4];
  EXPECT_EQ(screen[5],
            "station: 3 devices, 3 attempts: 3 success, 0 failed, 0 current, 0 stopped, "
            "0 unconfirmed");
  // Drawn while the devices ran, not only at the end: a bar part-way and a device running.
  EXPECT_TRUE(run.output.find("running 1") != std::string::npos ||
              run.output.find("running 2") != std::string::npos ||
              run.output.find("running 3") != std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("] 100%"), run.output.find("%"));
}

}  // namespace
}  // namespace tovikdfu
