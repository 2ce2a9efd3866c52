#pragma once

// A station record of the test's own, in a folder of its own that goes with the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "station/station_record.h"
#include "support/firmware_fixture.h"

namespace tovikdfu {

// A finished attempt of the device `serial`; `logBytes` of log make its line that much longer.
inline DeviceRunReport FinishedAttempt(const std::string& serial, std::size_t logBytes = 0) {
  DeviceRunReport report;
  report.device.identity.serialNumber = serial;
  report.result = DeviceResult::kSuccess;
  if (logBytes > 0) report.log.push_back(std::string(logBytes, 'x'));
  return report;
}

class RecordFileTest : public ::testing::Test {
 protected:
  std::filesystem::path folder_ = std::filesystem::path(::testing::TempDir()) /
                                  ("station-record-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::path file_ = folder_ / "station.jsonl";
  FirmwareImage image_ = testing::MakeFirmware(1024);

  void SetUp() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The serial number of each line in the record, in order; a line that is not a JSON object
  // of its own fails the test.
  std::vector<std::string> RecordedSerials() const {
    std::vector<std::string> serials;
    std::ifstream in(file_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
      if (!object.is_object()) {
        ADD_FAILURE() << "not a record line: " << line.substr(0, 80);
        continue;
      }
      serials.push_back(object["serial_number"]);
    }
    return serials;
  }
};

}  // namespace tovikdfu
