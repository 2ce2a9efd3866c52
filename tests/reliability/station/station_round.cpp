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
#include "station/counted_looks.h"
#include "station/device_run_host.h"
#include "station/station_record.h"
#include "station/station_session.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"
#include "transport/stoppable_sleep.h"
#include "attempt_collector.h"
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
constexpr auto kLookEvery = std::chrono::milliseconds(20);
// Once every plugging has had its attempt, the station looks this many whole times more: a
// device started again would have been by then.
constexpr int kLooksAfterTheLast = 10;
// Every plugging's attempt has ended by then, or one is missing: a round's runs take at most
// two restart waits one after the other (twins) and their faults' time-outs.
constexpr auto kAttemptsWithin = std::chrono::seconds(45);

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

HidInterfaceInfo RoundInterface(const std::string& node, const std::string& serial,
                                const std::string& location) {
  HidInterfaceInfo info = testing::DongleInterface("&mi_02", node, "Acme", "Dongle");
  info.serialNumber = serial;
  info.location = location;
  return info;
}

// A device of the round and the test's hands on it: they unplug it (destroy it) at its moment,
// put a device still at the old version in its place once it has left for its restart, and plug
// in its late twin. Threads: Tend on the hands' thread while the station runs, AtLine on its
// run's; the rest once it has ended.
class RoundDevice {
 public:
  RoundDevice(InProcessBackend& backend, HidInterfaceInfo info, const DevicePlan& plan,
              FirmwareVersion imageVersion)
      : backend_(backend),
        info_(std::move(info)),
        plan_(plan),
        lateTwinInfo_(RoundInterface(info_.serialNumber + "-late-twin", info_.serialNumber, "")),
        imageVersion_(imageVersion) {
    devsim::RestartPlan restart;
    restart.never = plan.comesBack != Return::kWithImage;
    device_ = std::make_unique<InProcessDevice>(backend_, info_, plan.config, restart);
  }

  void Tend(std::int64_t elapsedMs) {
    const std::lock_guard lock(mutex_);
    if (!device_) return;
    if (plan_.unplugAtMs && elapsedMs >= *plan_.unplugAtMs) {
      // Noted as it begins: an attempt that the unplug may have met ends after this moment,
      // however long this thread is kept from running once the device is gone.
      unplugs_.push_back(Clock::now());
      device_.reset();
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

  // Called on the run's thread at each of its lines: at the plan's step the device is unplugged
  // and, once the station has looked kReplugAfterLooks times without it (the run waits
  // meanwhile), a fault-free one plugged in its place; or at the late twin's step, the twin is
  // plugged in.
  void AtLine(const std::string& line, const UiTexts& texts, testing::CountedLooks& looks) {
    if (plan_.lateTwinAtStep &&
        line.find(texts.GetUiText(*plan_.lateTwinAtStep)) != std::string::npos) {
      const std::lock_guard lock(mutex_);
      if (lateTwin_) return;
      devsim::DeviceConfig atImage;
      atImage.bufferSize = kBufferBytes;
      atImage.appVersion = imageVersion_;
      lateTwin_ = std::make_unique<InProcessDevice>(backend_, lateTwinInfo_, atImage);
      return;
    }
    if (!plan_.replugAtStep || line.find(texts.GetUiText(*plan_.replugAtStep)) == std::string::npos) {
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      if (replugged_ || !device_) return;
      device_.reset();
      unplugs_.push_back(Clock::now());
      replugged_ = true;
    }
    EXPECT_TRUE(looks.WaitForLooks(kReplugAfterLooks)) << "the station stopped looking";
    devsim::DeviceConfig fresh;
    fresh.bufferSize = kBufferBytes;
    const std::lock_guard lock(mutex_);
    device_ = std::make_unique<InProcessDevice>(backend_, info_, fresh);
  }

  // Whether the plugging an attempt ran for was gone before the attempt ended: unplugged after
  // `since` (the end of the device's previous attempt, or the round's start). On a busy machine
  // an unplug can come between the look that saw the device and its run's start.
  bool UnpluggedFor(const DeviceRunReport& report, Clock::time_point since) {
    const std::lock_guard lock(mutex_);
    return std::any_of(unplugs_.begin(), unplugs_.end(), [&](Clock::time_point at) {
      return at >= since && at <= report.ended;
    });
  }

  // Each time the device was plugged in: at the start, and again when plugged back.
  int Pluggings() {
    const std::lock_guard lock(mutex_);
    return replugged_ ? 2 : 1;
  }

  // The image the device received and the App version it runs, unless it was unplugged or
  // replaced: what the device itself says of its upgrade.
  std::optional<std::pair<std::vector<std::uint8_t>, FirmwareVersion>> State() {
    const std::lock_guard lock(mutex_);
    if (!device_ || replaced_) return std::nullopt;
    return std::pair(device_->ReceivedImage(), device_->Config().appVersion);
  }

  const HidInterfaceInfo& info() const { return info_; }
  // The late twin's path, once it is plugged in.
  std::optional<std::string> LateTwinPath() {
    const std::lock_guard lock(mutex_);
    return lateTwin_ ? std::optional(lateTwinInfo_.path) : std::nullopt;
  }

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
  const HidInterfaceInfo lateTwinInfo_;
  const FirmwareVersion imageVersion_;
  std::unique_ptr<InProcessDevice> device_;
  std::unique_ptr<InProcessDevice> lateTwin_;
  bool replaced_ = false;
  bool replugged_ = false;
  std::vector<Clock::time_point> unplugs_;
};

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

// The record's objects by path and start: one per attempt; every line must be one JSON object.
using AttemptKey = std::pair<std::string, std::string>;
std::map<AttemptKey, nlohmann::json> RecordObjects(const std::filesystem::path& file,
                                                   std::size_t& lines) {
  std::map<AttemptKey, nlohmann::json> objects;
  std::ifstream in(file);
  lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    const bool keyed = object.is_object() && object.contains("path") &&
                       object.at("path").is_string() && object.contains("started") &&
                       object.at("started").is_string();
    EXPECT_TRUE(keyed) << "record line " << lines + 1 << ": " << line;
    if (!keyed) continue;
    EXPECT_TRUE(objects.emplace(AttemptKey{object.at("path"), object.at("started")}, object).second)
        << "two objects for one attempt: " << line;
  }
  return objects;
}

struct DeviceCheck {
  const DevicePlan& plan;
  RoundDevice& device;
  const DeviceRunReport& report;
  const std::vector<std::string>& shown;  // the lines the observer was given for it
  const nlohmann::json* object;           // its record object; null when there is none
  bool unplugged;                         // its plugging was gone before the attempt ended
};

// The report agrees with the plan, the lines shown and the record with the report, and a
// success with what the device itself received and answered.
void CheckDevice(const DeviceCheck& c, WireRecordingBackend& wire, const FirmwareImage& image,
                 const UiTexts& texts) {
  const DeviceRunReport& report = c.report;
  const bool unplugged = c.unplugged;
  SCOPED_TRACE(c.plan.serial + " (" + c.plan.what + (unplugged ? ", unplugged" : "") + ")");
  EXPECT_EQ(c.shown, report.log);
  ASSERT_TRUE(report.result == DeviceResult::kSuccess || report.result == DeviceResult::kFailed ||
              report.result == DeviceResult::kUnconfirmed)
      << DeviceResultName(report.result);
  const bool success = report.result == DeviceResult::kSuccess;
  const bool unconfirmed = report.result == DeviceResult::kUnconfirmed;
  std::string logText;
  for (const std::string& line : report.log) logText += "\n  " + line;
  // A twin's return can never be proven; only a twin's may be left unproven.
  if (c.plan.twin) {
    EXPECT_FALSE(success) << "a twin's return taken as proven:" << logText;
  } else {
    EXPECT_FALSE(unconfirmed) << "unconfirmed without a twin:" << logText;
  }
  // An unplug during the run may end it anywhere, but never mends a device.
  if (c.plan.expected == Expected::kFailure) {
    EXPECT_FALSE(success) << logText;
  }
  if (!unplugged && c.plan.expected == Expected::kSuccess) {
    EXPECT_TRUE(success) << logText;
  }
  if (!unplugged && c.plan.expected == Expected::kUnconfirmed) {
    EXPECT_TRUE(unconfirmed) << logText;
  }
  if (unconfirmed) {
    EXPECT_TRUE(Holds(report.log, texts.UnidentifiedReturnText())) << logText;
  }
  if (report.result == DeviceResult::kFailed && !unplugged && c.plan.failingStep >= 0) {
    EXPECT_EQ(report.failedStep, StepName(texts.GetUiText(c.plan.failingStep))) << logText;
  }
  if (report.result == DeviceResult::kFailed && !unplugged && c.plan.failureText >= 0) {
    EXPECT_NE(report.reason.find(texts.GetUiText(c.plan.failureText)), std::string::npos)
        << report.reason;
  }
  EXPECT_EQ(Holds(report.log, texts.GetUiText(kTextUpgradeSuccess)), success) << logText;
  // A run that ends while it reads the versions never began an upgrade, so it has no verdict
  // line of one.
  const bool upgradeBegun = Holds(report.log, texts.GetUiText(kTextEnterDfuMode));
  EXPECT_EQ(Holds(report.log, texts.GetUiText(kTextUpgradeFail)), upgradeBegun && !success)
      << logText;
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

// The plan of a device plugged back during its run, for its second attempt: fault-free.
DevicePlan PluggedBack(const DevicePlan& plan) {
  DevicePlan back = plan;
  back.what = "plugged back during its run";
  back.config.faults.clear();
  back.replugAtStep.reset();
  back.expected = Expected::kSuccess;
  back.failingStep = back.failureText = -1;
  back.costMs = 0;
  return back;
}

// The record's key of the attempt: its path and its start as the record writes it.
AttemptKey KeyOf(const DeviceRunReport& report, const FirmwareImage& image) {
  return {report.device.path, nlohmann::json::parse(RecordLine(report, image)).at("started")};
}

}  // namespace

RoundTally RunRound(const RoundPlan& plan, const std::filesystem::path& recordFile) {
  const FirmwareImage image = testing::MakeFirmware(kImageBytes);
  const PackageSettings settings = StationSettings();
  const UiTexts texts{1};
  InProcessBackend backend;
  WireRecordingBackend wire(backend);
  testing::CountedLooks looks(wire);
  std::vector<std::unique_ptr<RoundDevice>> devices;
  for (std::size_t n = 0; n < plan.devices.size(); ++n) {
    const DevicePlan& device = plan.devices[n];
    devices.push_back(std::make_unique<RoundDevice>(
        backend, RoundInterface("st7-" + std::to_string(n + 1), device.serial, device.location),
        device, ImageVersion(image)));
  }
  // On the bus too, already at the image's version: each plugging is an attempt, left alone as
  // current, and none may pass for the device that waits for its return.
  std::vector<std::unique_ptr<InProcessDevice>> impostors;
  std::vector<std::string> impostorPaths;
  if (plan.impostors) {
    const auto waiting = std::find_if(plan.devices.begin(), plan.devices.end(),
                                      [](const DevicePlan& d) { return d.comesBack != Return::kWithImage; });
    devsim::DeviceConfig atImage;
    atImage.appVersion = ImageVersion(image);
    atImage.controllerVersion = ImageVersion(image);
    for (const HidInterfaceInfo& info : {RoundInterface("st7-namesake", waiting->serial, "7-2.1"),
                                         RoundInterface("st7-stranger", "ST7-STRANGER", "")}) {
      impostors.push_back(std::make_unique<InProcessDevice>(backend, info, atImage));
      impostorPaths.push_back(info.path);
    }
  }
  const int startPluggings = static_cast<int>(devices.size() + impostors.size());

  AttemptCollector observer;
  observer.onLine = [&](const std::string& path, const std::string& line) {
    for (const auto& device : devices) {
      if (device->info().path == path) device->AtLine(line, texts, looks);
    }
  };
  std::vector<Attempt> attempts;
  {
    const Watchdog watchdog("the station round of seed " + std::to_string(plan.seed) +
                                " (again alone: TOVIKDFU_CAMPAIGN_SEED=" +
                                std::to_string(plan.seed) + ")",
                            kRoundLimit);
    StationRecord record(recordFile, image);
    std::stop_source endWatch;
    std::jthread watcher([&] {
      looks.CountOnlyThisThread();
      StationSession session(looks, image, settings, texts, observer, &record);
      session.Watch(endWatch.get_token(), kLookEvery);
    });
    const auto deadline = std::chrono::steady_clock::now() + kAttemptsWithin;
    // The hands wait for the station's first look: a device unplugged before it was ever seen
    // would be a plugging the station could not know of.
    EXPECT_TRUE(observer.WaitForPluggings(startPluggings, deadline)) << "devices never seen";
    std::jthread hands([&](std::stop_token stop) {
      const auto start = std::chrono::steady_clock::now();
      while (SleepUnlessStopped(stop, kHandsPeriod)) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        for (const auto& device : devices) device->Tend(elapsed.count());
      }
    });
    // Pluggings back come during their runs, so once every device's first attempt has ended the
    // count of pluggings is final.
    observer.WaitForAttempts(static_cast<std::size_t>(startPluggings), deadline);
    int pluggings = static_cast<int>(impostors.size());
    for (const auto& device : devices) {
      pluggings += device->Pluggings() + (device->LateTwinPath() ? 1 : 0);
    }
    EXPECT_TRUE(observer.WaitForAttempts(static_cast<std::size_t>(pluggings), deadline))
        << "a plugging without its attempt";
    EXPECT_TRUE(looks.WaitForLooks(kLooksAfterTheLast)) << "the station stopped looking";
    // An attempt those looks began (a return taken for a plugging) ends before the watch does.
    EXPECT_TRUE(observer.WaitForEveryAttemptEnded(deadline)) << "an attempt still going";
    endWatch.request_stop();
    watcher.join();
    attempts = observer.Attempts();
  }

  RoundTally tally;
  std::size_t recordLines = 0;
  const std::map<AttemptKey, nlohmann::json> objects = RecordObjects(recordFile, recordLines);
  EXPECT_EQ(recordLines, attempts.size()) << "one record object per attempt";
  // Each plugging of each device, exactly one attempt.
  std::map<std::string, int> attemptsOf;
  for (const Attempt& attempt : attempts) ++attemptsOf[attempt.report.device.path];
  for (std::size_t n = 0; n < devices.size(); ++n) {
    const RoundDevice& device = *devices[n];
    const int attemptsHere = attemptsOf[device.info().path];
    // A return after an unseen restart is one plugging more when a look saw the device away.
    const int mayAdd = plan.devices[n].restartsUnseen ? 1 : 0;
    const int pluggings = devices[n]->Pluggings();
    EXPECT_GE(attemptsHere, pluggings) << "attempts of " << device.info().path;
    EXPECT_LE(attemptsHere, pluggings + mayAdd) << "attempts of " << device.info().path;
    if (const auto twinPath = devices[n]->LateTwinPath()) {
      EXPECT_EQ(attemptsOf[*twinPath], 1) << "attempts of the late twin " << *twinPath;
    }
  }
  for (const std::string& path : impostorPaths) {
    EXPECT_EQ(attemptsOf[path], 1) << "attempts of " << path;
  }
  // Twins' runs one after another: of the devices without a location that share a serial
  // number, each run began once the one before it had ended.
  std::map<std::string, std::vector<const DeviceRunReport*>> twinRunsOf;
  for (const Attempt& attempt : attempts) {
    const DeviceIdentity& identity = attempt.report.device.identity;
    if (identity.location.empty()) twinRunsOf[identity.serialNumber].push_back(&attempt.report);
  }
  for (auto& [serial, twinRuns] : twinRunsOf) {
    std::sort(twinRuns.begin(), twinRuns.end(),
              [](const DeviceRunReport* a, const DeviceRunReport* b) {
                return a->started < b->started;
              });
    for (std::size_t i = 1; i < twinRuns.size(); ++i) {
      EXPECT_GE(twinRuns[i]->started, twinRuns[i - 1]->ended)
          << "twins side by side: " << twinRuns[i - 1]->device.path << " and "
          << twinRuns[i]->device.path;
    }
  }

  std::map<std::string, int> seenOf;  // attempts checked so far, by path
  std::map<std::string, Clock::time_point> lastEnded;  // of the attempts checked so far, by path
  std::sort(attempts.begin(), attempts.end(), [](const Attempt& a, const Attempt& b) {
    return a.report.started < b.report.started;
  });
  for (const Attempt& attempt : attempts) {
    const DeviceRunReport& report = attempt.report;
    const auto object = objects.find(KeyOf(report, image));
    const nlohmann::json* recorded = object == objects.end() ? nullptr : &object->second;
    const int nth = seenOf[report.device.path]++;
    const auto own = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
      return d->info().path == report.device.path;
    });
    if (own == devices.end()) {
      // An impostor or a late twin: already at the image's version.
      EXPECT_EQ(report.result, DeviceResult::kCurrent) << report.device.path;
      EXPECT_NE(recorded, nullptr) << "no record object for " << report.device.path;
      continue;
    }
    const DevicePlan& planned = plan.devices[static_cast<std::size_t>(own - devices.begin())];
    if (nth > 0 && planned.restartsUnseen) {
      // Its return after the restart the tool did not see, at the image's version.
      EXPECT_EQ(report.result, DeviceResult::kCurrent) << report.device.path;
      EXPECT_NE(recorded, nullptr) << "no record object for " << report.device.path;
      continue;
    }
    const DevicePlan pluggedBack = PluggedBack(planned);
    const auto since = lastEnded.emplace(report.device.path, Clock::time_point::min()).first;
    const bool unplugged = (*own)->UnpluggedFor(report, since->second);
    since->second = report.ended;
    CheckDevice({nth == 0 ? planned : pluggedBack, **own, report, attempt.lines, recorded, unplugged},
                wire, image, texts);
    tally.succeeded += report.result == DeviceResult::kSuccess;
    tally.failed += report.result == DeviceResult::kFailed;
    tally.unconfirmed += report.result == DeviceResult::kUnconfirmed;
    tally.unplugged += unplugged;
    tally.longestRunMs = std::max(tally.longestRunMs, report.durationMs);
  }
  return tally;
}

}  // namespace tovikdfu::reliability
