// The upgrade from connection to the confirmed new version, except the download itself.

#include <array>

#include "protocol/device_operations.h"
#include "protocol/frames.h"

namespace tovikdfu {
namespace {

constexpr Colour kEnterDfuColour = Rgb(0, 160, 200);
constexpr Colour kImageInfoColour = Rgb(178, 34, 34);
constexpr Colour kStartColour = Rgb(0, 100, 255);
constexpr Colour kVerifyColour = Rgb(238, 154, 0);
constexpr Colour kRestartColour = Rgb(150, 205, 205);
constexpr Colour kTargetColour = Rgb(255, 100, 0);

}  // namespace

// Runs the steps as a chain on one `result`: the first value of 0 or below turns the later steps
// into no-ops, and that value is logged and returned. A stop arrives as OperationStopped instead,
// which leaves the chain at once, without a result line.
int DeviceOperations::RunUpgrade() {
  try {
    int result = ConnectDevice(1);
    const auto step = [&](int (DeviceOperations::*operation)(), int advance) {
      if (result <= 0) return;
      result = (this->*operation)();
      if (result > 0 && advance > 0) AdvanceProgress(advance);
    };
    step(&DeviceOperations::EnterDfuMode, 1);
    step(&DeviceOperations::ConfirmImageInfo, 1);
    step(&DeviceOperations::StartDeviceUpgrade, 5);
    // Advances by 0 here because DownloadFirmware moves the progress itself as the device
    // acknowledges buffers; adding points here would count them twice.
    step(&DeviceOperations::DownloadFirmware, 0);
    step(&DeviceOperations::VerifyFirmware, 1);
    step(&DeviceOperations::RestartDevice, 1);
    step(&DeviceOperations::WaitForRestartedDevice, 0);
    LogUpgradeResult(result);
    CloseIfOpen();
    return result;
  } catch (const OperationStopped&) {
    return kOperationStopped;
  }
}

int DeviceOperations::EnterDfuMode() {
  Heading(kTextEnterDfuMode, kEnterDfuColour);
  std::array<std::uint8_t, kShortReplyBytes> reply{};
  const std::array<std::uint8_t, 1> ok = {STATUS_OK};
  const int result = Exchange(EnterDfuRequest(), CMD_ENTER_DFU, reply, kReplyTimeoutMs, ok);
  Result(result > 0 ? kTextSuccess : kTextFail, result > 0 ? kSuccessColour : kFailureColour);
  return result;
}

int DeviceOperations::ConfirmImageInfo() {
  Heading(kTextConfirmUpgradeInfo, kImageInfoColour);
  std::array<std::uint8_t, kReplyBytes> reply{};
  const std::array<std::uint8_t, 1> ok = {STATUS_OK};
  const int result = Exchange(ImageInfoRequest(c_.image), CMD_IMAGE_INFO, reply, kReplyTimeoutMs, ok);
  if (result <= 0) {
    Result(kTextFail, kFailureColour);
    return result;
  }
  Result(kTextSuccess, kSuccessColour);
  Label(kTextFirmwareInformation, kLabelColour);
  // Byte 3 follows the status byte and tells which part the image is for: 0 is shown as
  // Controller, any other value as App.
  Value(reply[3] == 0 ? "Controller" : "App", kTargetColour);
  return 1;
}

// Handles commands that the device answers twice. The first reply only shows that the request was
// accepted, so no expected payload is given for it; the second carries the outcome and is compared
// with `expected`. It is read directly, without sending the request again, and with its own,
// longer timeout.
int DeviceOperations::AcceptAndExecute(const std::vector<std::uint8_t>& request,
                                       std::uint8_t code, int executionTimeoutMs,
                                       std::span<const std::uint8_t> expected) {
  std::array<std::uint8_t, kReplyBytes> reply{};
  const int accepted = Exchange(request, code, reply, kReplyTimeoutMs);
  if (accepted <= 0) {
    Result(kTextSendFail, kFailureColour);
    return accepted;
  }
  Result(kTextSendSuccessfully, kSuccessColour);
  // The second reply's time counts from here, after the acceptance line is shown.
  int result = Read(reply, executionTimeoutMs);
  // A read result of 0 or below is passed on unchanged; a reply that arrives but does not match
  // becomes 0, which also ends the upgrade.
  if (result > 0) result = MatchReply(code, reply, expected);
  Result(result > 0 ? kTextExecutedSuccessfully : kTextExecutedFailure,
         result > 0 ? kSuccessColour : kFailureColour);
  return result;
}

int DeviceOperations::StartDeviceUpgrade() {
  Heading(kTextStartDeviceUpgrade, kStartColour);
  const std::array<std::uint8_t, 1> ok = {STATUS_OK};
  return AcceptAndExecute(StartUpgradeRequest(), CMD_START_UPGRADE, kStartExecutionTimeoutMs, ok);
}

// Succeeds only if the device reports STATUS_OK together with the CRC-32 of the image. For a CRC
// of 0x12345678, reply bytes 2 to 6 must be 00 78 56 34 12, so a good status with another CRC
// still fails.
int DeviceOperations::VerifyFirmware() {
  Heading(kTextDownloadCompleted, kVerifyColour);
  return AcceptAndExecute(VerifyRequest(), CMD_VERIFY, kVerifyResultTimeoutMs,
                          VerifyResultExpected(c_.image.codeCrc32));
}

int DeviceOperations::RestartDevice() {
  Heading(kTextRestartDevice, kRestartColour);
  // Every device of the package on the bus as the restart goes out, whatever the operation's own
  // list is limited to: one plugged in since the device was chosen is then known to the restart
  // wait, and is never taken for the device back.
  DeviceList view;
  view.ApplySettings(c_.settings);
  view.RefreshDeviceList(c_.backend);
  // Stored before the request is sent: a list made afterwards could already lack the restarting
  // device or show it back under a new path.
  listedAtRestart_ = view.entries();
  std::array<std::uint8_t, kReplyBytes> reply{};
  const int result = Exchange(RestartRequest(), CMD_RESTART, reply, kReplyTimeoutMs);
  Result(result > 0 ? kTextSuccess : kTextFail, result > 0 ? kSuccessColour : kFailureColour);
  return result;
}

void DeviceOperations::LogUpgradeResult(int result) {
  if (result > 0) {
    Heading(kTextUpgradeSuccess, kSuccessColour);
  } else {
    // The failure colour carries meaning here: DeviceRunHost uses it to tell an outcome from a
    // step, and so keeps this line out of its step names.
    Heading(kTextUpgradeFail, kFailureColour);
  }
}

}  // namespace tovikdfu
