// tovikdfu-cli station --watch as its own process, against devsim devices that arrive over
// time, leave and are plugged back in: each device is taken once each time it is plugged in,
// never again while it stays, not even when it comes back from its own restart.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/emulated_workspace.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using nlohmann::json;

// Each device's results, in the order of the record.
using Results = std::map<std::string, std::vector<std::string>>;

// How often `piece` occurs in `text`.
int Occurrences(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

class StationWatchEmulatedTest : public ::testing::Test {
 protected:
  testing::EmulatedWorkspace workspace_{"e2e-watch"};
  fs::path record_ = workspace_.root / "record.jsonl";

  // Started before any device is there: it is to take them as they arrive.
  std::unique_ptr<ChildProcess> StartWatch() {
    return std::make_unique<ChildProcess>(
        workspace_.CliArguments("station", {"--watch", "--record", record_.string()}));
  }

  // Devices below the image's App version, each away for a while in its restart: longer than
  // the station's look for devices, so that it sees the device gone and back.
  std::unique_ptr<testing::DevsimProcess> StartDevices(const std::vector<std::string>& options) {
    std::vector<std::string> all = {"--app-version", "0.9.0.7", "--restart-back-ms", "500"};
    all.insert(all.end(), options.begin(), options.end());
    return std::make_unique<testing::DevsimProcess>(workspace_, all);
  }

  // The record's objects, its whole lines only.
  std::vector<json> Record() const {
    std::ifstream file(record_);
    std::stringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    content.erase(content.find_last_of('\n') + 1);
    std::vector<json> objects;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    return objects;
  }

  // The record once it holds `count` objects, or as it is after 30 s.
  std::vector<json> RecordHolding(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<json> objects = Record();
    while (objects.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      objects = Record();
    }
    return objects;
  }

  static Results ResultsOf(const std::vector<json>& objects) {
    Results results;
    for (const json& object : objects) {
      results[object["serial_number"]].push_back(object["result"]);
    }
    return results;
  }

  // Every object names its device's location (device n, its serial number's last digit, is at
  // the prefix and n + 1), and a failed one the failure its fault causes.
  static void ExpectFaultsAndLocations(const std::vector<json>& objects,
                                       const std::string& locationPrefix,
                                       const std::string& faultySerial) {
    for (const json& object : objects) {
      SCOPED_TRACE(object.dump());
      const std::string serial = object["serial_number"];
      EXPECT_EQ(object["location"], locationPrefix + std::to_string(serial.back() - '0' + 1));
      if (serial != faultySerial) continue;
      EXPECT_EQ(object["failed_step"], "Download Firmware program");
      EXPECT_NE(object["reason"].get<std::string>().find("Download failure Location"),
                std::string::npos);
    }
  }
};

TEST_F(StationWatchEmulatedTest, EachArrivingDeviceIsUpgradedOnce) {
  const auto station = StartWatch();
  const auto devsim = StartDevices({"--count", "4", "--serial-prefix", "WA", "--location-prefix",
                                    "7-1.", "--arrive-every", "300", "--device-fault",
                                    "2:data:0:no-reply"});
  ASSERT_GE(RecordHolding(4).size(), 4u) << station->output();
  // Five looks more: a device taken again after its attempt, or after its restart, would be
  // started by now.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 1) << station->output();  // one failed, none stopped

  const std::vector<json> objects = Record();
  EXPECT_EQ(ResultsOf(objects), (Results{{"WA0000", {"success"}},
                                         {"WA0001", {"success"}},
                                         {"WA0002", {"failed"}},
                                         {"WA0003", {"success"}}}));
  ExpectFaultsAndLocations(objects, "7-1.", "WA0002");
  const std::string& out = station->output();
  for (const std::string prefix : {"[7-1.1 WA0000] ", "[7-1.2 WA0001] ", "[7-1.4 WA0003] "}) {
    EXPECT_EQ(Occurrences(out, prefix + "result: "), 1) << prefix << "\n" << out;
    EXPECT_EQ(Occurrences(out, prefix + "result: success"), 1) << prefix << "\n" << out;
  }
  EXPECT_EQ(Occurrences(out, "[7-1.3 WA0002] result: "), 1) << out;
  EXPECT_EQ(Occurrences(out, "[7-1.3 WA0002] result: failed"), 1) << out;
}

// Unplugged after its attempt and plugged back in, a healthy device is at the image's version
// and recorded current; the faulty one fails again. No device is taken twice in one plugging.
TEST_F(StationWatchEmulatedTest, DevicesPluggedBackInAreTakenAgain) {
  const auto station = StartWatch();
  // Each stays long enough for the faulty device's attempt; the third plugging in comes well
  // after the last attempt of the second.
  const auto devsim = StartDevices({"--count", "4", "--serial-prefix", "WB", "--location-prefix",
                                    "8-1.", "--arrive-every", "300", "--stay-ms", "2500",
                                    "--replug-ms", "1500", "--device-fault",
                                    "1:data:0:no-reply"});
  ASSERT_GE(RecordHolding(8).size(), 8u) << station->output();
  station->Signal(SIGINT);
  EXPECT_EQ(station->Wait(), 1) << station->output();  // failed ones, none stopped
  devsim->Signal(SIGTERM);
  EXPECT_EQ(devsim->Wait(), 0);

  const std::vector<json> objects = Record();
  const Results results = ResultsOf(objects);
  EXPECT_EQ(results, (Results{{"WB0000", {"success", "current"}},
                              {"WB0001", {"failed", "failed"}},
                              {"WB0002", {"success", "current"}},
                              {"WB0003", {"success", "current"}}}));
  ExpectFaultsAndLocations(objects, "8-1.", "WB0001");
  // Never more attempts than times plugged in, whenever the station was stopped.
  for (const auto& [serial, attempts] : results) {
    const int plugged =
        Occurrences(devsim->output(), "(serial " + serial + ") plugged in\n");
    EXPECT_LE(static_cast<int>(attempts.size()), plugged) << serial << "\n" << devsim->output();
  }
}

}  // namespace
}  // namespace tovikdfu
