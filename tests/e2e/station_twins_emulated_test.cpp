// tovikdfu-cli station over twins served by tovikdfu-devsim (--serial, no location): a return
// that nothing but the path could tell from the twin's is never recorded as a success.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/emulated_workspace.h"

namespace tovikdfu {
namespace {

using testing::ChildProcess;
using testing::EmulatedWorkspace;

std::vector<nlohmann::json> RecordObjects(const std::filesystem::path& file) {
  std::vector<nlohmann::json> objects;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  return objects;
}

// Two twins, both back from their restarts under their own paths: each return could as well be
// the other twin's, so neither is a success; each is unconfirmed, the second run begins only
// once the first has ended, and the station ends with status 1. (A restart wait that took the
// return as proven by its path once recorded both as successes: docs/reliability.md, section 7.)
TEST(StationTwinsEmulated, ATwinsReturnIsNeverASuccessAndTwinsRunOneAfterTheOther) {
  const EmulatedWorkspace workspace("e2e-station-twins");
  const std::filesystem::path record = workspace.root / "record.jsonl";
  testing::DevsimProcess devsim(workspace, {"--count", "2", "--serial", "TWIN"});
  ChildProcess station(workspace.CliArguments("station", {"--record", record.string()}));
  EXPECT_EQ(station.Wait(), 1) << station.output();

  const std::vector<nlohmann::json> objects = RecordObjects(record);
  ASSERT_EQ(objects.size(), 2u) << station.output();
  for (const nlohmann::json& object : objects) {
    EXPECT_EQ(object["serial_number"], "TWIN");
    EXPECT_EQ(object["location"], "");
    EXPECT_EQ(object["result"], "unconfirmed") << station.output();
  }
  EXPECT_NE(objects[0]["path"], objects[1]["path"]);
  // Times in milliseconds, ISO 8601 in UTC: as text they compare as the times do.
  EXPECT_LE(objects[0]["ended"].get<std::string>(), objects[1]["started"].get<std::string>());
  devsim.Signal(SIGINT);
  EXPECT_EQ(devsim.Wait(), 0);
}

// A twin already at the image's version, plugged in (by a second devsim in the same directory)
// after the station listed its devices and before the restart of a twin that never comes back:
// the station knows it from its look as the restart goes out, so the attempt fails, waiting for
// a return that never came, and is never a success.
TEST(StationTwinsEmulated, ATwinPluggedInBeforeTheRestartConfirmsNothing) {
  const EmulatedWorkspace workspace("e2e-station-late-twin");
  const std::filesystem::path record = workspace.root / "record.jsonl";
  // From the image announcement to the restart takes at least 4 s: the start command's
  // execution takes 2 s and each of the image's five acknowledgements 0.4 s, each well within its
  // time-out (3 s and 1 s). The twin is plugged in as it begins.
  std::vector<std::string> slow = {"--count", "1", "--serial", "TWIN", "--never-back", "--fault",
                                   "start:0:late:2000"};
  for (int n = 0; n < 5; ++n) {
    slow.insert(slow.end(), {"--fault", "data:" + std::to_string(n) + ":late:400"});
  }
  testing::DevsimProcess leaving(workspace, slow);
  ChildProcess station(workspace.CliArguments("station", {"--record", record.string()}));
  ASSERT_TRUE(station.WaitForOutput("Confirm the firmware upgrade information",
                                    std::chrono::seconds(20)))
      << station.output();
  testing::DevsimProcess twin(workspace, {"--count", "1", "--serial", "TWIN", "--app-version",
                                          "1.0.0.0", "--name-prefix", "twin"});
  EXPECT_EQ(station.Wait(), 1) << station.output();

  const std::vector<nlohmann::json> objects = RecordObjects(record);
  ASSERT_EQ(objects.size(), 1u) << station.output();
  EXPECT_EQ(objects[0]["result"], "failed") << station.output();
  EXPECT_EQ(objects[0]["failed_step"], "Wait for device initialization ...");
  EXPECT_NE(objects[0]["reason"].get<std::string>().find("Timeout failure!"), std::string::npos);
}

}  // namespace
}  // namespace tovikdfu
