// The unplug campaign: an emulated device, served over UNIX sockets by this process, goes off
// the bus (its socket closed, its files removed) at each step of the upgrade and of the version
// query, and at the first, second, a middle and the last acknowledgement of the download. The
// cases are few and each lasts about its step's time-out, so there is no long mode.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "devsim/emulated_device.h"
#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "scripted_device.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"
#include "support/recording_host.h"
#include "transport/emulated_backend.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;

// Generous: the point is that no step waits past its own time-out, not how fast it gives up.
constexpr int kMarginMs = 1500;

struct Case {
  bool upgrade;
  std::uint8_t command;
  int occurrence;   // of the command; for CMD_DATA of the acknowledgement
  int stepHeading;  // the step's time counts from its heading
  int timeoutMs;    // the step's wait that meets the unplug
  const char* failureLine;
};

constexpr const char* kGone = ": => The USB device is occupied or does not exist. (t)";

// A 2000-byte image in buffers of 256 bytes is acknowledged 8 times, after 310, 558, ..., 1302,
// ..., 2000 bytes.
const Case kCases[] = {
    // The check's read fails; the reconnection then finds no device.
    {true, CMD_PING, 0, kTextCheckingConnections, kReplyTimeoutMs, kGone},
    {true, CMD_ENTER_DFU, 0, kTextEnterDfuMode, kReplyTimeoutMs, ": => Fail (t)"},
    {true, CMD_IMAGE_INFO, 0, kTextConfirmUpgradeInfo, kReplyTimeoutMs, ": => Fail (t)"},
    {true, CMD_START_UPGRADE, 0, kTextStartDeviceUpgrade, kReplyTimeoutMs, ": => Send Fail (t)"},
    {true, CMD_DATA, 0, kTextDownloadFirmware, kAcknowledgementTimeoutMs,
     ": => Download failure Location: 0x00000136"},
    {true, CMD_DATA, 1, kTextDownloadFirmware, kAcknowledgementTimeoutMs,
     ": => Download failure Location: 0x0000022E"},
    {true, CMD_DATA, 4, kTextDownloadFirmware, kAcknowledgementTimeoutMs,
     ": => Download failure Location: 0x00000516"},
    {true, CMD_DATA, 7, kTextDownloadFirmware, kAcknowledgementTimeoutMs,
     ": => Download failure Location: 0x000007D0"},
    {true, CMD_VERIFY, 0, kTextDownloadCompleted, kReplyTimeoutMs, ": => Send Fail (t)"},
    {true, CMD_RESTART, 0, kTextRestartDevice, kReplyTimeoutMs, ": => Fail (t)"},
    // Back from its restart, the device leaves again at the first version query.
    {true, CMD_VERSION, 0, kTextWaitForInitialization, RESTART_WAIT_MS,
     ": => Timeout failure! (t)"},
    {false, CMD_PING, 0, kTextCheckingConnections, kReplyTimeoutMs, kGone},
    {false, CMD_VERSION, 0, kTextGetDeviceFwVersion, kReplyTimeoutMs, ": = => Fail (t)"},
    {false, CMD_VERSION, 1, kTextGetDeviceFwVersion, kReplyTimeoutMs, ": = => Fail (t)"},
};

TEST(Unplug, EveryStepFailsWithinItsTimeOutAndLetsTheDeviceGo) {
  const std::string pid = std::to_string(::getpid());
  const HidInterfaceInfo info = testing::DongleInterface("&mi_02", "unplug", "", "");
  const FirmwareImage image = testing::MakeFirmware(2000);
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.filter = "&MI_02";
  settings.deviceBufferSize = 256;
  UiTexts texts;
  texts.textLanguage = 1;
  int number = 0;
  for (const Case& c : kCases) {
    const std::string name = std::string(c.upgrade ? "upgrade" : "version query") + ", command " +
                             std::to_string(c.command) + " #" + std::to_string(c.occurrence);
    SCOPED_TRACE(name);
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("unplug-" + pid + "-" + std::to_string(number++));
    fs::create_directories(dir);
    devsim::DeviceConfig config;
    config.bufferSize = settings.deviceBufferSize;
    config.faults = {{c.command, c.occurrence, devsim::Fault::kDisconnect}};
    devsim::RestartPlan restart;
    restart.goneAfterMs = 10;
    restart.backAfterMs = 10;
    auto device = std::make_unique<devsim::EmulatedDevice>(dir, "dongle", info, config, restart);
    EmulatedBackend backend(dir);
    DeviceList list;
    list.ApplySettings(settings);
    list.RefreshDeviceList(backend);
    ASSERT_EQ(list.count(), 1);
    DeviceChannel channel(backend);
    testing::RecordingHost host;
    std::int64_t stepAt = 0;
    host.afterRecord = [&](const LogRecord& record) {
      if (stepAt == 0 && record.level == 1 && record.text == texts.GetUiText(c.stepHeading)) {
        stepAt = MonotonicMilliseconds();
      }
    };
    DeviceOperations operations({channel, list, backend, image, settings, texts, host});
    int result = 0;
    {
      const reliability::Watchdog watchdog("unplug case " + name, std::chrono::seconds(30));
      result = c.upgrade ? operations.RunUpgrade() : operations.RunVersionQuery();
    }
    const std::int64_t returnedAt = MonotonicMilliseconds();

    EXPECT_LE(result, 0);
    ASSERT_NE(stepAt, 0) << "the step was never reached";
    EXPECT_LE(returnedAt - stepAt, c.timeoutMs + kMarginMs);
    EXPECT_TRUE(std::none_of(host.records.begin(), host.records.end(), [&](const LogRecord& r) {
      return r.text == texts.GetUiText(kTextUpgradeSuccess);
    }));
    std::vector<std::string> lines = host.Lines();
    ASSERT_GE(lines.size(), 2u);
    // A device that is gone by the reconnection was never opened again: nothing to close.
    if (c.command != CMD_PING) {
      EXPECT_TRUE(lines.back().ends_with(".Close USB Device"));
      lines.pop_back();
    }
    if (c.upgrade) {
      EXPECT_TRUE(lines.back().ends_with(".Upgrade Fail"));
      lines.pop_back();
    }
    EXPECT_EQ(lines.back(), c.failureLine);
    EXPECT_FALSE(channel.HasDevice());
    DeviceChannel other(backend);  // no in-use lock is left behind
    EXPECT_EQ(other.OpenChannel(info.path), 1);
    other.CloseChannel();
    EXPECT_TRUE(fs::is_empty(dir)) << "the unplugged device left its files";

    device.reset();
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace tovikdfu
