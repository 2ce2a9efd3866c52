#pragma once

// Devices of their own on an in-process backend for a station, and what it showed of them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devsim/in_process_device.h"
#include "protocol/frames.h"
#include "station/station_session.h"
#include "support/collecting_observer.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"

namespace tovikdfu {

namespace fs = std::filesystem;
using devsim::DeviceConfig;
using devsim::Fault;
using devsim::RestartPlan;

using testing::CollectingObserver;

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

// Each of the 16 acknowledgements of the fixture's image late by half its time-out: in time
// however slow the machine (a late reply's due time is the device's, stamped as it takes the
// request), and a run is still downloading 8 s after it began, so a stop always finds it going.
inline DeviceConfig SlowDownload() {
  DeviceConfig config;
  for (int n = 0; n < 16; ++n) {
    config.faults.push_back({CMD_DATA, n, Fault::kLate, kAcknowledgementTimeoutMs / 2});
  }
  return config;
}

// A restart the device never comes back from.
inline RestartPlan NeverBack() {
  RestartPlan restart;
  restart.never = true;
  return restart;
}

// A device whose App already runs the fixture image's version.
inline DeviceConfig AtTheImagesVersion() {
  DeviceConfig config;
  config.appVersion = {2, 1, 3, 0x44};
  return config;
}

inline bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tovikdfu
