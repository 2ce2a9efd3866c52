// The station window for emulated devices as its own process, packed like the tool, against
// tovikdfu-devsim.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/emulated_workspace.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

// It upgrades every device it lists (one fails in its download), records each attempt in the
// day's file under XDG_STATE_HOME, saves its picture and ends with status 0.
TEST(StationWindowEmulated, UpgradesEveryListedDeviceAndRecordsEach) {
  const testing::EmulatedWorkspace workspace("e2e-station-window");
  const fs::path state = workspace.root / "state";
  const fs::path picture = workspace.root / "station.png";
  const fs::path station = workspace.root / "station";

  ChildProcess pack({TOVIKDFU_CLI, "pack", "--tool", TOVIKDFU_STATION_EMU, "--image",
                     TOVIKDFU_TESTDATA_DIR "/rsa3072.bin", "--out", station.string(), "--vid",
                     "0x1915", "--pid", "0x520F", "--language", "en"});
  ASSERT_EQ(pack.Wait(), 0) << pack.output();
  const testing::DevsimProcess devsim(
      workspace, {"--count", "3", "--serial-prefix", "SW", "--location-prefix", "7-1.",
                  "--device-fault", "1:data:2:wrong-status"});

  ChildProcess window({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen",
                       "TOVIKDFU_EMU_DIR=" + workspace.devices.string(),
                       "XDG_STATE_HOME=" + state.string(),
                       "TOVIKDFU_EMU_SNAPSHOT=" + picture.string(), station.string()});
  ASSERT_EQ(window.Wait(), 0) << window.output();

  std::ifstream png(picture, std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(state / "tovikdfu"))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("station-")) << files[0];
  EXPECT_EQ(files[0].extension(), ".jsonl");
  std::map<std::string, std::string> results;
  std::ifstream record(files[0]);
  for (std::string line; std::getline(record, line);) {
    const nlohmann::json object = nlohmann::json::parse(line);
    results[object["serial_number"]] = object["result"];
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{
                         {"SW0000", "success"}, {"SW0001", "failed"}, {"SW0002", "success"}}));
}

}  // namespace
}  // namespace tovikdfu
