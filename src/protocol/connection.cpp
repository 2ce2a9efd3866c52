// Getting hold of the selected device, letting go of it, and waiting for it after a restart.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "protocol/image_version_rule.h"
#include "transport/monotonic_clock.h"
#include "transport/stoppable_sleep.h"

namespace tovikdfu {
namespace {

constexpr Colour kOpenColour = Rgb(0, 0, 255);
constexpr Colour kCheckColour = Rgb(200, 0, 200);
constexpr Colour kWaitColour = Rgb(255, 100, 0);
// Between two looks for the restarted device: it is not back for a good while, and looking
// without a pause would keep a core busy for the whole wait.
constexpr int kRestartPollMs = 20;

// "2023-08-15 09:05:03" in local time.
std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

void DeviceOperations::BeginOperation(int withTimestamp) {
  ThrowIfStopped();
  c_.host.BeginLogOperation();
  SetProgress(0);
  if (withTimestamp != 0) {
    Log({LocalTimestamp(), kLabelColour, 1, 1, 0, 0});
  } else {
    Log({"", kLabelColour, 0, 1, 0, 0});
  }
}

int DeviceOperations::OpenSelectedDevice() {
  Heading(kTextOpenUsbDevice, kOpenColour);
  std::string systemReason;  // why the system refused the last device whose name was free
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) FillDeviceCombo();
    ThrowIfStopped();
    const DeviceEntry* entry = c_.list.EntryAt(c_.host.SelectedIndex());
    if (entry == nullptr || entry->path.empty() || c_.channel.OpenChannel(entry->path) <= 0) {
      continue;
    }
    if (c_.channel.HasDevice()) {
      openedDevice_ = *entry;
      Result(kTextSuccess, kSuccessColour);
      return 1;
    }
    // The name was free but the system would not open the node (no access to it, or it went):
    // the name is given back, and the system's reason is what tells the user what to mend.
    systemReason = c_.channel.LastError();
    c_.channel.CloseChannel();
  }
  Result(kTextDeviceOccupied, kFailureColour);
  if (!systemReason.empty()) Log({systemReason, kFailureColour, 1, 0, 0, 0});
  return 0;
}

int DeviceOperations::CheckConnection() {
  Heading(kTextCheckingConnections, kCheckColour);
  std::array<std::uint8_t, kShortReplyBytes> reply{};
  const int result = Exchange(PingRequest(), CMD_PING, reply, kReplyTimeoutMs);
  if (result > 0) {
    Result(kTextSuccess, kSuccessColour);
  } else {
    Result(result < 0 ? kTextDeviceDoesNotRespond : kTextUnknownDevice, kFailureColour);
  }
  return result;
}

int DeviceOperations::ConnectDevice(int forUpgrade) {
  int check = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) FillDeviceCombo();  // one reconnection, on a fresh list and a fresh log
    BeginOperation(forUpgrade);
    deviceOpen_ = 0;
    const int opened = OpenSelectedDevice();
    if (opened <= 0) return opened;
    deviceOpen_ = 1;
    check = CheckConnection();
    if (check > 0) break;
  }
  if (check > 0 && forUpgrade != 0) AdvanceProgress(1);
  return check;
}

int DeviceOperations::CloseDevice() {
  Heading(kTextCloseUsbDevice, kCloseDeviceColour);
  c_.channel.CloseChannel();
  return 0;
}

std::vector<KnownDevice> DeviceOperations::KnownBeforeRestart() const {
  // The devices listed when the restarted one was chosen, itself among them even if that list
  // is older, those on the bus as the restart went out, and those its runner knows beside them
  // (a station's other devices): any of them that shares its identity makes a return under a
  // new path unprovable, and one still at its own path is itself, not the device back.
  std::vector<KnownDevice> known;
  for (const DeviceEntry& entry : c_.list.entries()) {
    AddKnown(known, {entry.path, entry.identity, true});
  }
  AddKnown(known, {openedDevice_.path, openedDevice_.identity, true});
  for (const DeviceEntry& entry : listedAtRestart_) {
    AddKnown(known, {entry.path, entry.identity, true});
  }
  for (const KnownDevice& other : c_.host.OtherDevicesKnown()) AddKnown(known, other);
  return known;
}

std::array<std::string, 2> DeviceOperations::VersionsAt(const std::string& path) {
  std::array<std::string, 2> versions;
  if (c_.channel.OpenChannel(path) <= 0) return versions;
  versions = {QueryVersionText(0), QueryVersionText(1)};
  c_.channel.CloseChannel();
  return versions;
}

int DeviceOperations::WaitForRestartedDevice() {
  c_.channel.CloseChannel();
  Heading(kTextWaitForInitialization, kWaitColour);
  SetProgress(0);
  std::vector<KnownDevice> known = KnownBeforeRestart();
  const auto restarted = static_cast<std::size_t>(
      std::ranges::find_if(known, [&](const KnownDevice& device) {
        return device.path == openedDevice_.path && device.identity == openedDevice_.identity;
      }) - known.begin());
  // The restart takes the device off the bus, whether or not a look sees it gone (a version
  // question may be waiting out its time-out meanwhile): its path proves nothing from here on,
  // only its identity does, at every look until it is back with the image's version. What is or
  // may be it is never bound to it nor known as another device.
  known[restarted].present = false;
  // Every device of the package, whatever the operation's own list is limited to: the twins the
  // restarted device could be taken for are among them.
  DeviceList view;
  view.ApplySettings(c_.settings);
  restartUnconfirmed_ = false;
  returnedPath_.clear();
  int outcome = 0;  // 1 back and proven, -1 a device that may be it back with the version
  // In this pass, where the device taken for the one back under another path read another
  // version; empty when none did.
  std::string otherVersionBack;
  const std::int64_t start = MonotonicMilliseconds();
  for (;;) {
    ThrowIfStopped();
    view.RefreshDeviceList(c_.backend);
    const std::vector<Resolution> resolutions = ResolveListing(known, view.entries());
    for (std::size_t i = 0; i < resolutions.size() && outcome == 0; ++i) {
      const Resolution& resolution = resolutions[i];
      const bool proven = resolution.kind == Resolution::Kind::kKnown && resolution.known == restarted;
      const bool possible = resolution.kind == Resolution::Kind::kUncertain &&
                            std::ranges::count(resolution.candidates, restarted) > 0;
      if (!proven && !possible) continue;
      ThrowIfStopped();
      const std::array<std::string, 2> versions = VersionsAt(view.entries()[i].path);
      if (RunsImageVersion(versions, c_.image.header)) {
        outcome = proven ? 1 : -1;
        if (proven) returnedPath_ = view.entries()[i].path;
      } else if (proven && !versions[0].empty() && !versions[1].empty() &&
                 view.entries()[i].path != openedDevice_.path) {
        otherVersionBack = view.entries()[i].path;
      }
    }
    if (outcome != 0) break;
    ApplyListing(known, view.entries(), resolutions, restarted);
    if (!otherVersionBack.empty()) {
      // Taken for the device back under another path, but it runs another version: a twin
      // that was not known may have come first. It is a device of its own from now on, so that
      // the device's real return, sharing its identity, is no longer proven.
      known.push_back({otherVersionBack, openedDevice_.identity, true});
    }
    otherVersionBack.clear();
    const std::int64_t elapsed = MonotonicMilliseconds() - start;
    if (elapsed >= RESTART_WAIT_MS) break;
    if (elapsed > 0) SetProgress(static_cast<int>(elapsed * 100 / RESTART_WAIT_MS));
    SleepUnlessStopped(c_.host.StopToken(), std::chrono::milliseconds(kRestartPollMs));
  }
  // The operation's own list as the bus is now, so that a next operation finds the device
  // under the path it came back with.
  c_.list.RefreshDeviceList(c_.backend);
  if (outcome > 0) {
    SetProgress(100);
    Result(kTextSuccess, kSuccessColour);
    return 1;
  }
  if (outcome < 0) {
    restartUnconfirmed_ = true;
    Log({c_.texts.UnidentifiedReturnText(), kFailureColour, 1, 0, 2, 1});
    return 0;
  }
  Result(kTextTimeoutFailure, kFailureColour);
  return 0;
}

}  // namespace tovikdfu
