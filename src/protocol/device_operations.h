#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "oplog/log_record.h"
#include "oplog/ui_text.h"
#include "package/firmware_image.h"
#include "package/package_settings.h"
#include "protocol/operation_host.h"
#include "transport/device_channel.h"
#include "transport/device_list.h"
#include "transport/identity_resolver.h"

namespace tovikdfu {

// Thrown inside an operation once a stop has been requested; RunUpgrade and RunVersionQuery
// turn it into kOperationStopped.
struct OperationStopped {};

// Result of RunUpgrade and RunVersionQuery after a stop: nothing of the procedure followed it.
inline constexpr int kOperationStopped = DeviceChannel::kReadStopped;

// The colour of the "Close USB Device" line.
inline constexpr Colour kCloseDeviceColour = Rgb(100, 100, 100);

// The points of an upgrade's progress figure that the download's bytes take, in proportion.
inline constexpr int kDownloadProgressPoints = 90;

// How long the restart wait looks for the device to come back.
inline constexpr int RESTART_WAIT_MS = 10000;

struct OperationContext {
  DeviceChannel& channel;
  DeviceList& list;
  HidBackend& backend;
  const FirmwareImage& image;
  const PackageSettings& settings;
  const UiTexts& texts;
  OperationHost& host;
};

// The device operations of the tool: connection, version query, upgrade and download. Results
// are > 0 for success, 0 for a failed write or a wrong reply, < 0 for a reply not in time.
// Every step below throws OperationStopped once a stop is requested, before any further
// exchange or log line.
class DeviceOperations {
 public:
  explicit DeviceOperations(OperationContext context) : c_(context) {}

  // The two operations the buttons start; both close the device they opened, unless stopped.
  int RunUpgrade();
  int RunVersionQuery();
  // After a stopped operation: the stop line ("Stop Upgrade") and, when the device is open, its
  // close line and the close itself.
  void AfterStop();

  // Connection and restart confirmation.
  void BeginOperation(int withTimestamp);
  int OpenSelectedDevice();
  int CheckConnection();
  int ConnectDevice(int forUpgrade);
  int CloseDevice();
  int WaitForRestartedDevice();

  // Version query.
  std::string QueryVersionText(std::uint8_t target);
  int ReadDeviceVersions();
  void ShowVersion(std::uint8_t target, std::span<const std::uint8_t, 8> version);

  // Upgrade steps.
  int EnterDfuMode();
  int ConfirmImageInfo();
  int StartDeviceUpgrade();
  int DownloadFirmware();
  int VerifyFirmware();
  int RestartDevice();
  void LogUpgradeResult(int result);
  void AdvanceProgress(int points);

  // The last restart wait failed only because the device back with the image's version could
  // not be proven to be the one restarted.
  bool restartUnconfirmed() const { return restartUnconfirmed_; }
  // Where the last restart wait found the device back, proven; empty when it did not.
  const std::string& returnedPath() const { return returnedPath_; }

  // The versions the last ReadDeviceVersions read, Controller then App; empty where not read.
  const std::array<std::string, 2>& versionsRead() const { return versionsRead_; }

  int deviceOpen() const { return deviceOpen_; }
  void setDeviceOpen(int open) { deviceOpen_ = open; }
  int progressPercent() const { return progressPercent_; }

 private:
  void ThrowIfStopped() const;
  void Log(LogRecord record);
  void Heading(int text, Colour colour);
  void Result(int text, Colour colour);
  void Label(int text, Colour colour);
  void Value(std::string text, Colour colour);
  void SetProgress(int percent);
  void FillDeviceCombo();

  // One request and one reply: 1, 0 (write failed or wrong reply) or the read's result.
  int Write(const std::vector<std::uint8_t>& request);
  int Read(std::span<std::uint8_t> reply, int timeoutMs);
  int Exchange(const std::vector<std::uint8_t>& request, std::uint8_t code,
               std::span<std::uint8_t> reply, int timeoutMs,
               std::span<const std::uint8_t> expected = {});
  int VersionExchange(std::uint8_t target, std::span<std::uint8_t> reply);

  // A two-reply command: acceptance within the usual time, then its outcome.
  int AcceptAndExecute(const std::vector<std::uint8_t>& request, std::uint8_t code,
                       int executionTimeoutMs, std::span<const std::uint8_t> expected);
  // The close that ends an operation: the logged close when the device is open, and in any case
  // the channel's.
  void CloseIfOpen();
  void DownloadFailure(int position);

  OperationContext c_;
  // The devices the restart wait knows as it begins.
  std::vector<KnownDevice> KnownBeforeRestart() const;
  // Both parts' versions of the device at `path`, opened for them; empty where not read.
  std::array<std::string, 2> VersionsAt(const std::string& path);

  // The device last opened by OpenSelectedDevice: the restart wait accepts only that one back.
  DeviceEntry openedDevice_;
  // The package's devices on the bus as the last restart went out.
  std::vector<DeviceEntry> listedAtRestart_;
  bool restartUnconfirmed_ = false;
  std::string returnedPath_;
  std::array<std::string, 2> versionsRead_;
  int deviceOpen_ = 0;
  int progressPercent_ = 0;
};

}  // namespace tovikdfu
