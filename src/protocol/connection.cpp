// Getting hold of the selected device, letting go of it, and waiting for it after a restart.

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "protocol/device_operations.h"
#include "protocol/frames.h"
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

bool EqualNoCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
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
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) FillDeviceCombo();
    ThrowIfStopped();
    const DeviceEntry* entry = c_.list.EntryAt(c_.host.SelectedIndex());
    if (entry != nullptr && !entry->path.empty() && c_.channel.OpenChannel(entry->path) > 0) {
      openedDevice_ = entry->identity;
      Result(kTextSuccess, kSuccessColour);
      return 1;
    }
  }
  Result(kTextDeviceOccupied, kFailureColour);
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

int DeviceOperations::WaitForRestartedDevice() {
  c_.channel.CloseChannel();
  const std::string expected = FormatImageVersion(c_.image.header);
  Heading(kTextWaitForInitialization, kWaitColour);
  SetProgress(0);
  const std::int64_t start = MonotonicMilliseconds();
  for (;;) {
    ThrowIfStopped();
    c_.list.RefreshDeviceList(c_.backend);
    bool back = false;
    for (const DeviceEntry& entry : c_.list.entries()) {
      ThrowIfStopped();
      // Another device already at the image's version is no sign that this one came back.
      if (!MayBeSameDevice(openedDevice_, entry.identity)) continue;
      if (c_.channel.OpenChannel(entry.path) <= 0) continue;
      back = EqualNoCase(QueryVersionText(0), expected) || EqualNoCase(QueryVersionText(1), expected);
      c_.channel.CloseChannel();
      if (back) break;
    }
    if (back) {
      SetProgress(100);
      Result(kTextSuccess, kSuccessColour);
      return 1;
    }
    const std::int64_t elapsed = MonotonicMilliseconds() - start;
    if (elapsed >= RESTART_WAIT_MS) break;
    if (elapsed > 0) SetProgress(static_cast<int>(elapsed * 100 / RESTART_WAIT_MS));
    SleepUnlessStopped(c_.host.StopToken(), std::chrono::milliseconds(kRestartPollMs));
  }
  Result(kTextTimeoutFailure, kFailureColour);
  return 0;
}

}  // namespace tovikdfu
