#pragma once

// Devices of their own on an in-process backend for a station, and what it showed of them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devsim/in_process_device.h"
#include "oplog/terminal_log.h"
#include "station/station_session.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"

namespace tovikdfu {

namespace fs = std::filesystem;
using devsim::DeviceConfig;
using devsim::Fault;
using devsim::RestartPlan;

// Keeps every device's lines, as a front end would; `onLine` may request a stop.
class CollectingObserver : public SessionObserver {
 public:
  std::function<void(int, const std::string&)> onLine;

  void DeviceAdded(int, const DeviceEntry& entry, bool) override {
    const std::lock_guard lock(mutex_);
    added_.push_back(entry);
  }
  void DeviceLine(int device, const std::vector<StyledPiece>& line) override {
    const std::string text = TerminalText({false, line}, false);
    {
      const std::lock_guard lock(mutex_);
      lines_[device].push_back(text);
    }
    if (onLine) onLine(device, text);
  }
  void DeviceProgress(int, int) override {}
  void DeviceFinished(int device, const DeviceRunReport&, RecordWrite write) override {
    EXPECT_EQ(write, RecordWrite::kWritten);
    const std::lock_guard lock(mutex_);
    finished_.push_back(device);
  }
  std::vector<std::string> Lines(int device) {
    const std::lock_guard lock(mutex_);
    return lines_[device];
  }
  std::size_t FinishedCount() {
    const std::lock_guard lock(mutex_);
    return finished_.size();
  }
  // The devices whose runs have begun, in order.
  std::vector<DeviceEntry> Added() {
    const std::lock_guard lock(mutex_);
    return added_;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::vector<std::string>> lines_;
  std::vector<int> finished_;
  std::vector<DeviceEntry> added_;
};

struct DevicePlan {
  std::string name;
  std::string serial;
  std::string location;
  DeviceConfig config;
  RestartPlan restart;
};

class StationFixture : public ::testing::Test {
 protected:
  InProcessBackend backend_;
  FirmwareImage image_ = testing::MakeFirmware(4096);
  PackageSettings settings_;
  UiTexts texts_{1};
  fs::path recordFile_ =
      fs::path(::testing::TempDir()) / ("station-record-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::unique_ptr<devsim::InProcessDevice>> devices_;

  void SetUp() override {
    settings_.vendorId = 0x1915;
    settings_.productId = 0x520F;
    settings_.filter = "&MI_02";
    fs::remove(recordFile_);
  }
  void TearDown() override { fs::remove(recordFile_); }

  void Add(const DevicePlan& plan) {
    HidInterfaceInfo info = testing::DongleInterface("&mi_02", "st-" + plan.name, "Acme", "Dongle");
    info.serialNumber = plan.serial;
    info.location = plan.location;
    devices_.push_back(
        std::make_unique<devsim::InProcessDevice>(backend_, info, plan.config, plan.restart));
  }

  std::vector<DeviceEntry> Listed() {
    DeviceList list;
    list.ApplySettings(settings_);
    list.RefreshDeviceList(backend_);
    return list.entries();
  }

  std::vector<nlohmann::json> RecordObjects() {
    std::vector<nlohmann::json> objects;
    std::ifstream in(recordFile_);
    for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
    return objects;
  }
};

inline bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tovikdfu
