#include "station_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "devsim/in_process_device.h"
#include "package/little_endian.h"
#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "reliability/processes/campaign.h"
#include "reliability/watchdog.h"
#include "station/device_run_host.h"
#include "station/station_record.h"
#include "station/station_run.h"
#include "support/collecting_observer.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"
#include "transport/stoppable_sleep.h"
#include "wire_recording_backend.h"

namespace tovikdfu::reliability {
namespace {

using devsim::FirmwareVersion;
using devsim::InProcessDevice;
using Clock = std::chrono::system_clock;

// A run's own work besides the time-outs its faults cost, with room for a machine busy with
// other tests; a sanitizer slows every exchange several times.
constexpr int kRunWorkMs = testing::kSanitizedBuild ? 8000 : 3000;
constexpr auto kRoundLimit = std::chrono::seconds(60);
constexpr auto kHandsPeriod = std::chrono::milliseconds(5);

FirmwareVersion ImageVersion(const FirmwareImage& image) {
  return {image.header.versionMajor, image.header.versionMinor, image.header.versionRevision,
          image.header.versionBuild};
}

PackageSettings StationSettings() {
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.filter = "&MI_02";
  settings.deviceBufferSize = kBufferBytes;
  return settings;
}

// A device of the round and the test's hands on it: they unplug it (destroy it) at its moment,
// and put a device still at the old version in its place once it has left for its restart.
// Threads: Tend on the hands' thread while the station runs; the rest once it has ended.
class RoundDevice {
 public:
  RoundDevice(InProcessBackend& backend, HidInterfaceInfo info, const DevicePlan& plan)
      : backend_(backend), info_(std::move(info)), plan_(plan) {
    devsim::RestartPlan restart;
    restart.never = plan.comesBack != Return::kWithImage;
    device_ = std::make_unique<InProcessDevice>(backend_, info_, plan.config, restart);
  }

  void Tend(std::int64_t elapsedMs) {
    const std::lock_guard lock(mutex_);
    if (!device_) return;
    if (plan_.unplugAtMs && elapsedMs >= *plan_.unplugAtMs) {
      device_.reset();
      unpluggedAt_ = Clock::now();
      return;
    }
    if (plan_.comesBack == Return::kWithOldVersion && !replaced_ && !OnTheBus()) {
      device_.reset();  // off the bus for good
      devsim::DeviceConfig old;
      old.bufferSize = kBufferBytes;
      device_ = std::make_unique<InProcessDevice>(backend_, info_, old);
      replaced_ = true;
    }
  }

  bool UnpluggedBefore(Clock::time_point moment) {
    const std::lock_guard lock(mutex_);
    return unpluggedAt_ && *unpluggedAt_ < moment;
  }

  // The image the device received and the App version it runs, unless it was unplugged or
  // replaced: what the device itself says of its upgrade.
  std::optional<std::pair<std::vector<std::uint8_t>, FirmwareVersion>> State() {
    const std::lock_guard lock(mutex_);
    if (!device_ || replaced_) return std::nullopt;
    return std::pair(device_->ReceivedImage(), device_->Config().appVersion);
  }

  const HidInterfaceInfo& info() const { return info_; }

 private:
  bool OnTheBus() {
    const std::vector<HidInterfaceInfo> present = backend_.Enumerate(info_.vendorId, info_.productId);
    return std::any_of(present.begin(), present.end(),
                       [&](const HidInterfaceInfo& i) { return i.path == info_.path; });
  }

  InProcessBackend& backend_;
  const HidInterfaceInfo info_;
  const DevicePlan& plan_;
  std::mutex mutex_;
  std::unique_ptr<InProcessDevice> device_;
  bool replaced_ = false;
  std::optional<Clock::time_point> unpluggedAt_;
};

HidInterfaceInfo RoundInterface(const std::string& node, const std::string& serial,
                                const std::string& location) {
  HidInterfaceInfo info = testing::DongleInterface("&mi_02", node, "Acme", "Dongle");
  info.serialNumber = serial;
  info.location = location;
  return info;
}

// Whether the data blocks the device took after the tool's last image announcement were the
// image, exactly: no byte missing, none changed, none more.
bool WholeImageTaken(const std::vector<WireReport>& traffic, const FirmwareImage& image) {
  const std::vector<std::uint8_t> announcement = ImageInfoRequest(image);
  const auto announced = std::find_if(traffic.rbegin(), traffic.rend(), [](const WireReport& r) {
    return r.fromTool && r.data[1] == CMD_IMAGE_INFO;
  });
  if (announced == traffic.rend() ||
      !std::equal(announcement.begin(), announcement.end(), announced->data.begin())) {
    return false;
  }
  std::vector<std::uint8_t> taken;
  for (auto r = announced.base(); r != traffic.end(); ++r) {
    if (!r->fromTool || r->data[0] != FRAME_MARKER || r->data[1] != CMD_DATA) continue;
    const std::size_t left = image.data.size() - taken.size();
    if (left == 0) return false;
    const auto n = static_cast<long>(std::min<std::size_t>(MAX_BLOCK_DATA, left));
    taken.insert(taken.end(), r->data.begin() + 2, r->data.begin() + 2 + n);
  }
  return taken == image.data;
}

// Whether, after the tool's last restart request on this path, the device on it answered a
// version question with the image's version: the device's own return, not another's.
bool BackWithImageVersion(const std::vector<WireReport>& traffic, const FirmwareImage& image) {
  const FirmwareVersion version = ImageVersion(image);
  std::array<std::uint8_t, 8> expected = {version.major, version.minor};
  WriteLe16(version.revision, std::span(expected).subspan<2, 2>());
  WriteLe32(version.build, std::span(expected).subspan<4, 4>());
  const auto restart = std::find_if(traffic.rbegin(), traffic.rend(), [](const WireReport& r) {
    return r.fromTool && r.data[1] == CMD_RESTART;
  });
  return restart != traffic.rend() &&
         std::any_of(restart.base(), traffic.end(), [&](const WireReport& r) {
           return !r.fromTool && r.data[0] == FRAME_MARKER && r.data[1] == CMD_VERSION &&
                  std::equal(expected.begin(), expected.end(), r.data.begin() + 3);
         });
}

bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The record's objects by serial number; every line must be one JSON object.
std::map<std::string, nlohmann::json> RecordObjects(const std::filesystem::path& file,
                                                    std::size_t& lines) {
  std::map<std::string, nlohmann::json> objects;
  std::ifstream in(file);
  lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    const bool serial = object.is_object() && object.contains("serial_number") &&
                        object.at("serial_number").is_string();
    EXPECT_TRUE(serial) << "record line " << lines + 1 << ": " << line;
    if (!serial) continue;
    EXPECT_TRUE(objects.emplace(object.at("serial_number"), object).second)
        << "two objects for serial number " << object.at("serial_number");
  }
  return objects;
}

struct DeviceCheck {
  const DevicePlan& plan;
  RoundDevice& device;
  const DeviceRunReport& report;
  const std::vector<std::string>& shown;  // the lines the observer was given for it
  const nlohmann::json* object;           // its record object; null when there is none
};

// The report agrees with the plan, the lines shown and the record with the report, and a
// success with what the device itself received and answered.
void CheckDevice(const DeviceCheck& c, WireRecordingBackend& wire, const FirmwareImage& image,
                 const UiTexts& texts) {
  const DeviceRunReport& report = c.report;
  const bool unplugged = c.device.UnpluggedBefore(report.ended);
  SCOPED_TRACE(c.plan.serial + " (" + c.plan.what + (unplugged ? ", unplugged" : "") + ")");
  EXPECT_EQ(c.shown, report.log);
  ASSERT_TRUE(report.result == DeviceResult::kSuccess || report.result == DeviceResult::kFailed)
      << DeviceResultName(report.result);
  const bool success = report.result == DeviceResult::kSuccess;
  std::string logText;
  for (const std::string& line : report.log) logText += "\n  " + line;
  // An unplug during the run may end it anywhere, but never mends a device.
  if (c.plan.expected == Expected::kFailure) {
    EXPECT_FALSE(success) << logText;
  }
  if (!unplugged && c.plan.expected == Expected::kSuccess) {
    EXPECT_TRUE(success) << logText;
  }
  if (!success && !unplugged && c.plan.failingStep >= 0) {
    EXPECT_EQ(report.failedStep, StepName(texts.GetUiText(c.plan.failingStep))) << logText;
  }
  if (!success && !unplugged && c.plan.failureText >= 0) {
    EXPECT_NE(report.reason.find(texts.GetUiText(c.plan.failureText)), std::string::npos)
        << report.reason;
  }
  EXPECT_EQ(Holds(report.log, texts.GetUiText(kTextUpgradeSuccess)), success) << logText;
  EXPECT_EQ(Holds(report.log, texts.GetUiText(kTextUpgradeFail)), !success) << logText;
  if (!success) {
    EXPECT_FALSE(report.reason.empty()) << logText;
    std::istringstream reasons(report.reason);
    for (std::string line; std::getline(reasons, line);) {
      EXPECT_TRUE(std::find(report.log.begin(), report.log.end(), line) != report.log.end())
          << "a failure line not in its own log: " << line;
    }
  }
  if (success) {
    EXPECT_EQ(report.bytes, image.codeSize);
    const std::vector<WireReport> traffic = wire.Traffic(c.device.info().path);
    EXPECT_TRUE(WholeImageTaken(traffic, image)) << "success without the whole image";
    EXPECT_TRUE(BackWithImageVersion(traffic, image))
        << "success without its own return at the image's version";
    if (const auto state = c.device.State()) {
      EXPECT_TRUE(state->first == image.data) << "the device holds another image";
      EXPECT_EQ(state->second, ImageVersion(image)) << "the device runs another version";
    }
  }
  // An unplug during the restart costs the whole wait, as a device that never comes back does.
  const int costMs = unplugged ? std::max(c.plan.costMs, RESTART_WAIT_MS) : c.plan.costMs;
  EXPECT_LE(report.durationMs, costMs + kRunWorkMs) << logText;

  ASSERT_NE(c.object, nullptr) << "no record object";
  const nlohmann::json& object = *c.object;
  const nlohmann::json none(nullptr);
  EXPECT_EQ(object.value("result", none), std::string(DeviceResultName(report.result)));
  EXPECT_EQ(object.value("location", none), c.plan.location);
  EXPECT_EQ(object.value("path", none), report.device.path);
  EXPECT_EQ(object.value("bytes", none), report.bytes);
  EXPECT_EQ(object.value("log", none), nlohmann::json(report.log));
  EXPECT_EQ(object.value("failed_step", none), success ? none : TextOrNull(report.failedStep));
  EXPECT_EQ(object.value("reason", none), success ? none : TextOrNull(report.reason));
}

}  // namespace

RoundTally RunRound(const RoundPlan& plan, const std::filesystem::path& recordFile) {
  const FirmwareImage image = testing::MakeFirmware(kImageBytes);
  const PackageSettings settings = StationSettings();
  const UiTexts texts{1};
  InProcessBackend backend;
  WireRecordingBackend wire(backend);
  std::vector<std::unique_ptr<RoundDevice>> devices;
  for (std::size_t n = 0; n < plan.devices.size(); ++n) {
    const DevicePlan& device = plan.devices[n];
    devices.push_back(std::make_unique<RoundDevice>(
        backend, RoundInterface("st7-" + std::to_string(n + 1), device.serial, device.location),
        device));
  }
  DeviceList list;
  list.ApplySettings(settings);
  list.RefreshDeviceList(backend);
  RoundTally tally;
  EXPECT_EQ(list.count(), static_cast<int>(plan.devices.size()));

  // Plugged in after the station's list was made: on the bus, but not the station's.
  std::vector<std::unique_ptr<InProcessDevice>> impostors;
  if (plan.impostors) {
    const auto waiting = std::find_if(plan.devices.begin(), plan.devices.end(),
                                      [](const DevicePlan& d) { return d.comesBack != Return::kWithImage; });
    devsim::DeviceConfig atImage;
    atImage.appVersion = ImageVersion(image);
    atImage.controllerVersion = ImageVersion(image);
    impostors.push_back(std::make_unique<InProcessDevice>(
        backend, RoundInterface("st7-twin", waiting->serial, "7-2.1"), atImage));
    impostors.push_back(std::make_unique<InProcessDevice>(
        backend, RoundInterface("st7-stranger", "ST7-STRANGER", ""), atImage));
  }

  StationRecord record(recordFile, image);
  testing::CollectingObserver observer;
  StationRun station(wire, image, settings, texts, {}, observer, &record);
  std::vector<DeviceRunReport> reports;
  {
    const Watchdog watchdog("the station round of seed " + std::to_string(plan.seed) +
                                " (again alone: TOVIKDFU_CAMPAIGN_SEED=" +
                                std::to_string(plan.seed) + ")",
                            kRoundLimit);
    std::jthread hands([&](std::stop_token stop) {
      const auto start = std::chrono::steady_clock::now();
      while (SleepUnlessStopped(stop, kHandsPeriod)) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        for (const auto& device : devices) device->Tend(elapsed.count());
      }
    });
    reports = station.Run(list.entries(), {});
  }

  std::size_t recordLines = 0;
  const std::map<std::string, nlohmann::json> objects = RecordObjects(recordFile, recordLines);
  EXPECT_EQ(recordLines, plan.devices.size()) << "one record object per device attempt";
  EXPECT_EQ(objects.size(), plan.devices.size()) << "distinct serial numbers";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const DeviceRunReport& report = reports[i];
    const auto planned = std::find_if(plan.devices.begin(), plan.devices.end(), [&](const DevicePlan& d) {
      return d.serial == report.device.identity.serialNumber;
    });
    if (planned == plan.devices.end()) {
      ADD_FAILURE() << "a report for a device not in the round: " << report.device.path;
      continue;
    }
    RoundDevice& device = *devices[static_cast<std::size_t>(planned - plan.devices.begin())];
    const auto object = objects.find(planned->serial);
    CheckDevice({*planned, device, report, observer.Lines(static_cast<int>(i)),
                 object == objects.end() ? nullptr : &object->second},
                wire, image, texts);
    tally.succeeded += report.result == DeviceResult::kSuccess;
    tally.failed += report.result == DeviceResult::kFailed;
    tally.unplugged += device.UnpluggedBefore(report.ended);
    tally.longestRunMs = std::max(tally.longestRunMs, report.durationMs);
  }
  return tally;
}

}  // namespace tovikdfu::reliability
