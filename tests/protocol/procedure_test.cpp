#include <thread>

#include "protocol/frames.h"
#include "protocol_fixture.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

using devsim::DeviceConfig;
using devsim::Fault;
using Lines = std::vector<std::string>;

class ProcedureTest : public testing::ProtocolTest {
 protected:
  // The log with each record's colour, without the time-stamp line that opens an upgrade.
  Lines UpgradeLines() const {
    Lines lines = host_.ColouredLines();
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
};

// Record colours as RecordingHost::ColouredLines shows them.
const std::string kGreen = "{0,200,0}";
const std::string kRed = "{200,0,0}";
const std::string kBlack = "{0,0,0}";
const std::string kCloseLine = "Close USB Device{100,100,100}";

const Lines kConnected = {"1.Open USB Device{0,0,255}", ": => Success (t)" + kGreen,
                          "2.Checking Device Connections{200,0,200}", ": => Success (t)" + kGreen};

TEST_F(ProcedureTest, VersionQueryListing) {
  DeviceConfig config;
  config.controllerVersion = {1, 2, 3, 4};
  config.faults = {{CMD_VERSION, 1, Fault::kNoReply}};  // the App query gets no answer
  Start(config);
  EXPECT_EQ(operations_->RunVersionQuery(), -1);
  Lines expected = kConnected;
  expected.insert(expected.end(), {
      "3.Get Device Fw Version" + kBlack, ": => Read Controller{0,0,255}", ": = => Success (t)" + kGreen,
      ": = => Controller Firmware Version: {0,0,255}0x0102000300000004{0,100,200}",
      ": = => Version Major: " + kBlack + "0x01{255,0,100}",
      ": = => Version Minor: " + kBlack + "0x02{255,0,100}",
      ": = => Version Revision: " + kBlack + "0x0003{0,0,200}",
      ": = => Version Build Num: " + kBlack + "0x00000004{0,0,200}", ": => Read App{0,0,255}",
      ": = => Fail (t)" + kRed, "4." + kCloseLine});
  EXPECT_EQ(host_.ColouredLines(), expected);
  EXPECT_FALSE(channel_.HasDevice());
  EXPECT_EQ(host_.progress, std::vector<int>{});  // a version query only resets it, from 0
}

TEST_F(ProcedureTest, ChineseWordsOnlyFromTheTable) {
  texts_.textLanguage = 0;
  DeviceConfig config;
  config.appVersion = {0xAB, 0, 0x1234, 0x12345678};
  Start(config);
  EXPECT_EQ(operations_->RunVersionQuery(), 1);
  const Lines lines = host_.Lines();
  EXPECT_EQ(lines[4], "3.读取设备固件版本");
  EXPECT_EQ(lines[12], ": => 读取 App");
  EXPECT_EQ(lines[14], ": = => App 固件版本: 0xAB00123412345678");
  EXPECT_EQ(lines[17], ": = => Version Revision: 0x1234");
  EXPECT_EQ(lines[18], ": = => Version Build Num: 0x12345678");
  EXPECT_EQ(lines.back(), "4.关闭 USB 设备");
}

TEST_F(ProcedureTest, SuccessfulUpgradeListing) {
  Start({}, {.goneAfterMs = 20, .backAfterMs = 50, .newPath = testing::DongleInterface("&mi_02", "sim1", "", "").path});
  EXPECT_EQ(operations_->RunUpgrade(), 1);
  Lines expected = kConnected;
  expected.insert(expected.end(), {
      "3.Enter DFU mode{0,160,200}", ": => Success (t)" + kGreen,
      "4.Confirm the firmware upgrade information{178,34,34}", ": => Success (t)" + kGreen,
      ": => Firmware Information: " + kBlack + "App{255,100,0}",
      "5.Start device firmware upgrade {0,100,255}", ": => Send successfully (t)" + kGreen,
      ": => Executed successfully (t)" + kGreen, "6.Download Firmware program{138,43,226}",
      ": => Success (t)" + kGreen, "7.Download completed, verify the result{238,154,0}",
      ": => Send successfully (t)" + kGreen, ": => Executed successfully (t)" + kGreen,
      "8.Restart the device{150,205,205}", ": => Success (t)" + kGreen,
      "9.Wait for device initialization ...{255,100,0}", ": => Success (t)" + kGreen,
      "10.Upgrade Success" + kGreen, "11." + kCloseLine});
  EXPECT_EQ(UpgradeLines(), expected);
  EXPECT_EQ(device_->ReceivedImage(), image_.data);
  EXPECT_EQ(device_->Config().appVersion, (devsim::FirmwareVersion{2, 1, 3, 0x44}));
  // Connection 1, DFU mode 1, image information 1, start 5, the download's 90 at its four
  // acknowledgements (310, 558, 806 and 1000 of 1000 bytes), verify 1, restart 1; then the
  // restart wait counts from 0 again, by its own time, to 100.
  const std::vector<int> upToTheWait = {1, 2, 3, 8, 35, 58, 80, 98, 99, 100, 0};
  ASSERT_GE(host_.progress.size(), upToTheWait.size());
  EXPECT_EQ(std::vector<int>(host_.progress.begin(), host_.progress.begin() + upToTheWait.size()),
            upToTheWait);
  EXPECT_TRUE(std::is_sorted(host_.progress.begin() + upToTheWait.size() - 1, host_.progress.end()));
  EXPECT_EQ(host_.progress.back(), 100);
  EXPECT_FALSE(channel_.HasDevice());
  EXPECT_EQ(operations_->deviceOpen(), 0);
}

// Every step × every fault that step can meet: it ends with the step's failure line, "Upgrade
// Fail" and the close of the device, or, where the step does not look at the damaged byte, with
// a successful upgrade.
TEST_F(ProcedureTest, FaultMatrix) {
  struct Step {
    std::uint8_t command;
    int occurrence;  // for CMD_PING the second check: the first is retried once
    // Late by twice the time-out: the reply misses it unless the tool's thread is kept from
    // running for a whole time-out.
    int lateMs;
    // Late, but inside the time-out: the device's delay runs from its answer, before the tool's
    // wait begins, and the tool takes what came in time however late it wakes, so this holds on
    // any machine.
    int inTimeMs;
    std::string noReplyLine, wrongReplyLine;
  };
  const std::string location = ": => Download failure Location: 0x00000136";
  const Step steps[] = {
      // Late beyond both checks and the reconnection between them, so that neither late reply
      // can answer the other check.
      {CMD_PING, 1, 1000, 150, ": => The device does not respond (t)", ": => Unknown device (t)"},
      {CMD_ENTER_DFU, 0, 400, 150, ": => Fail (t)", ": => Fail (t)"},
      {CMD_IMAGE_INFO, 0, 400, 150, ": => Fail (t)", ": => Fail (t)"},
      // The start's execution: 3 s from its acceptance.
      {CMD_START_UPGRADE, 0, 6000, 2900, ": => Send Fail (t)", ": => Executed failure (t)"},
      {CMD_DATA, 0, 2000, 900, location, location},
      {CMD_VERIFY, 0, 2000, 900, ": => Send Fail (t)", ": => Executed failure (t)"},
      {CMD_RESTART, 0, 400, 100, ": => Fail (t)", ": => Fail (t)"},
  };
  for (const Step& step : steps) {
    // A device unplugged at its connection check cannot be opened again: nothing to close.
    const std::string unplugged = step.command == CMD_PING
                                      ? ": => The USB device is occupied or does not exist. (t)"
                                      : step.noReplyLine;
    struct Row {
      Fault fault;
      int delayMs;
      std::string failureLine;  // empty: the upgrade succeeds
    };
    std::vector<Row> rows = {
        {Fault::kNoReply, 0, step.noReplyLine},
        {Fault::kDisconnect, 0, unplugged},
        {Fault::kWrongCode, 0, step.wrongReplyLine},
        {Fault::kGarbage, 0, step.wrongReplyLine},
        {Fault::kLate, step.lateMs,
         step.command == CMD_START_UPGRADE || step.command == CMD_VERIFY ? step.wrongReplyLine
                                                                          : step.noReplyLine},
        {Fault::kLate, step.inTimeMs, ""},
        // Ping and restart replies are not looked at past the code; a data acknowledgement
        // carries its index where others carry the status.
        {Fault::kWrongStatus, 0,
         step.command == CMD_PING || step.command == CMD_RESTART ? "" : step.wrongReplyLine},
    };
    if (step.command == CMD_DATA) rows.push_back({Fault::kWrongIndex, 0, location});
    if (step.command == CMD_VERIFY) rows.push_back({Fault::kWrongCrc, 0, step.wrongReplyLine});
    for (const auto& [fault, delayMs, failureLine] : rows) {
      SCOPED_TRACE(::testing::Message() << "command " << int{step.command} << " fault "
                                        << int(fault) << " delay " << delayMs);
      host_ = {};
      DeviceConfig config;
      config.faults = {{step.command, step.occurrence, fault, delayMs}};
      if (step.command == CMD_PING) config.faults.push_back({CMD_PING, 0, fault, delayMs});
      // The device leaves after its restart reply, the late one in time too, by a whole reply
      // time-out: a slow reading thread still finds the reply before the device is gone.
      const int goneAfterMs = step.command == CMD_RESTART ? step.inTimeMs + kReplyTimeoutMs : 150;
      Start(config, {.goneAfterMs = goneAfterMs, .backAfterMs = 10, .newPath = std::nullopt});
      const int result = operations_->RunUpgrade();
      Lines lines = host_.Lines();
      ASSERT_GE(lines.size(), 3u);
      const bool closes = failureLine != unplugged || step.command != CMD_PING;
      if (closes) {
        EXPECT_TRUE(lines.back().ends_with(".Close USB Device"));
        lines.pop_back();
      }
      if (failureLine.empty()) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(lines.back().ends_with(".Upgrade Success"));
      } else {
        EXPECT_LE(result, 0);
        EXPECT_EQ(lines[lines.size() - 2], failureLine);
        EXPECT_TRUE(lines.back().ends_with(".Upgrade Fail"));
      }
      EXPECT_FALSE(channel_.HasDevice());
      device_.reset();
    }
  }
}

TEST_F(ProcedureTest, OneReconnectionAfterAFailedCheck) {
  DeviceConfig config;
  config.faults = {{CMD_PING, 0, Fault::kWrongCode}};
  Start(config);
  EXPECT_EQ(operations_->ConnectDevice(1), 1);
  EXPECT_EQ(UpgradeLines(), kConnected);  // only the second attempt stays in the log
  EXPECT_EQ(operations_->progressPercent(), 1);

  host_ = {};
  config.faults = {{CMD_PING, 0, Fault::kNoReply}, {CMD_PING, 1, Fault::kNoReply}};
  device_.reset();
  Start(config);
  EXPECT_EQ(operations_->RunUpgrade(), -1);
  const Lines expected = {kConnected[0], kConnected[1], kConnected[2],
                          ": => The device does not respond (t)" + kRed, "3.Upgrade Fail" + kRed,
                          "4." + kCloseLine};
  EXPECT_EQ(UpgradeLines(), expected);
}

// The device left after it was listed: the open fails with the system's reason.
TEST_F(ProcedureTest, NoDeviceToOpen) {
  Start();
  device_.reset();
  EXPECT_EQ(operations_->RunUpgrade(), 0);
  const Lines expected = {kConnected[0],
                          ": => The USB device is occupied or does not exist. (t)" + kRed,
                          "no such device" + kRed, "2.Upgrade Fail" + kRed};
  EXPECT_EQ(UpgradeLines(), expected);
}

// The device is there and no other copy holds it, but the system will not open its node: the
// open fails with the system's reason, and the device is not left held by this copy.
TEST_F(ProcedureTest, ANodeTheSystemWillNotOpenFailsWithItsReason) {
  Start();
  backend_.RefuseOpen(info_.path, true);
  EXPECT_EQ(operations_->RunUpgrade(), 0);
  const Lines expected = {kConnected[0],
                          ": => The USB device is occupied or does not exist. (t)" + kRed,
                          "the device refuses to open" + kRed, "2.Upgrade Fail" + kRed};
  EXPECT_EQ(UpgradeLines(), expected);
  EXPECT_EQ(device_->ReceivedImage(), std::vector<std::uint8_t>{});

  backend_.RefuseOpen(info_.path, false);
  DeviceChannel anotherCopy(backend_);
  EXPECT_EQ(anotherCopy.OpenChannel(info_.path), 1);
}

TEST_F(ProcedureTest, RestartWaitTimesOutWhenTheDeviceNeverReturns) {
  Start({}, {.goneAfterMs = 10, .backAfterMs = 0, .newPath = std::nullopt, .never = true});
  const std::int64_t start = MonotonicMilliseconds();
  EXPECT_EQ(operations_->RunUpgrade(), 0);
  EXPECT_GE(MonotonicMilliseconds() - start, RESTART_WAIT_MS);
  const Lines lines = host_.Lines();
  EXPECT_EQ(lines[lines.size() - 3], ": => Timeout failure! (t)");
  EXPECT_LT(host_.progress.back(), 100);
}

// With two devices attached, the restart wait looks only for the one it restarted: another
// device that already runs the image's version does not confirm it.
TEST_F(ProcedureTest, RestartWaitIgnoresAnotherDeviceAtTheImagesVersion) {
  info_.serialNumber = "SN0001";
  info_.location = "1-1.1";
  Start({}, {.goneAfterMs = 10, .backAfterMs = 0, .newPath = std::nullopt, .never = true});
  HidInterfaceInfo upgraded = testing::DongleInterface("&mi_02", "sim9", "Sim", "Dongle");
  upgraded.serialNumber = "SN0002";
  upgraded.location = "1-1.2";
  devsim::DeviceConfig atTheImagesVersion;
  atTheImagesVersion.appVersion = {2, 1, 3, 0x44};
  const devsim::InProcessDevice other(backend_, upgraded, atTheImagesVersion);
  EXPECT_EQ(operations_->RunUpgrade(), 0);
  const Lines lines = host_.Lines();
  EXPECT_EQ(lines[lines.size() - 3], ": => Timeout failure! (t)");
  EXPECT_EQ(lines[lines.size() - 2], "10.Upgrade Fail");
}

// A twin plugged in after the device was chosen, and on the bus as the restart goes out, is
// known to the restart wait: it confirms nothing when the restarted device never comes back.
TEST_F(ProcedureTest, RestartWaitKnowsATwinPluggedInBeforeTheRestart) {
  info_.serialNumber = "TWIN";
  Start({}, {.goneAfterMs = 10, .backAfterMs = 0, .newPath = std::nullopt, .never = true});
  HidInterfaceInfo twin = testing::DongleInterface("&mi_02", "sim9", "Sim", "Dongle");
  twin.serialNumber = "TWIN";
  devsim::DeviceConfig atTheImagesVersion;
  atTheImagesVersion.appVersion = {2, 1, 3, 0x44};
  const devsim::InProcessDevice other(backend_, twin, atTheImagesVersion);
  EXPECT_EQ(operations_->RunUpgrade(), 0);
  EXPECT_FALSE(operations_->restartUnconfirmed());
  const Lines lines = host_.Lines();
  EXPECT_EQ(lines[lines.size() - 3], ": => Timeout failure! (t)");
}

// A device that comes back under a new path is still found by its serial number and location.
TEST_F(ProcedureTest, RestartWaitFindsTheDeviceUnderANewPathByItsIdentity) {
  info_.serialNumber = "SN0001";
  info_.location = "1-1.1";
  Start({}, {.goneAfterMs = 20,
             .backAfterMs = 50,
             .newPath = testing::DongleInterface("&mi_02", "sim1", "", "").path});
  EXPECT_EQ(operations_->RunUpgrade(), 1);
  const Lines lines = host_.Lines();
  EXPECT_EQ(lines[lines.size() - 3], ": => Success (t)");
  EXPECT_EQ(lines[lines.size() - 2], "10.Upgrade Success");
  EXPECT_EQ(device_->Config().appVersion, (devsim::FirmwareVersion{2, 1, 3, 0x44}));
}

// A stop, wherever it comes, is the last thing: no exchange, step or log line follows it.
TEST_F(ProcedureTest, StopEndsTheProcedureAtOnce) {
  for (const std::string at :
       {"Open USB Device", "Checking Device Connections", "Enter DFU mode",
        "Confirm the firmware upgrade information", "Start device firmware upgrade ",
        "Download Firmware program", "Download completed, verify the result",
        "Restart the device", "Wait for device initialization ..."}) {
    SCOPED_TRACE(at);
    host_ = {};
    Start();
    std::size_t recordsAtStop = 0;
    std::size_t writesAtStop = 0;
    host_.afterRecord = [&](const LogRecord& record) {
      if (record.text == at && !host_.stop.stop_requested()) {
        host_.stop.request_stop();
        recordsAtStop = host_.records.size();
        writesAtStop = device_->port()->Writes().size();
      }
    };
    EXPECT_EQ(operations_->RunUpgrade(), kOperationStopped);
    EXPECT_EQ(host_.records.size(), recordsAtStop);
    EXPECT_EQ(device_->port()->Writes().size(), writesAtStop);
    const bool wasOpen = operations_->deviceOpen() > 0;
    operations_->AfterStop();
    Lines lines = host_.Lines();
    if (wasOpen) {
      EXPECT_TRUE(lines.back().ends_with(".Close USB Device"));
      lines.pop_back();
    }
    EXPECT_TRUE(lines.back().ends_with(".Stop Upgrade"));
    EXPECT_EQ(wasOpen, at != "Open USB Device");
    EXPECT_FALSE(channel_.HasDevice());
    EXPECT_EQ(operations_->deviceOpen(), 0);
    DeviceChannel other(backend_);  // no in-use lock is left behind
    EXPECT_EQ(other.OpenChannel(testing::DongleInterface("&mi_02", "sim0", "", "").path), 1);
    device_.reset();
  }
}

// A stop between a label and its value lets the value end the line, so that the stop line
// starts a line of its own; nothing else follows the stop.
TEST_F(ProcedureTest, StopAfterALabelStillEndsItsLine) {
  Start();
  std::size_t writesAtStop = 0;
  host_.afterRecord = [&](const LogRecord& record) {
    if (record.text == "Firmware Information: ") {
      host_.stop.request_stop();
      writesAtStop = device_->port()->Writes().size();
    }
  };
  EXPECT_EQ(operations_->RunUpgrade(), kOperationStopped);
  EXPECT_EQ(device_->port()->Writes().size(), writesAtStop);
  operations_->AfterStop();
  const Lines lines = host_.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], ": => Firmware Information: App");
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(".Stop Upgrade"));
  EXPECT_TRUE(lines.back().ends_with(".Close USB Device"));
}

// A stop ends every wait of the procedure, long before the wait would have ended by itself: a
// read waiting for its reply, and the minimum interval between blocks (its longest is over a
// minute).
TEST_F(ProcedureTest, StopDuringAWaitEndsIt) {
  struct Case {
    std::uint16_t minimumInterval;
    std::vector<devsim::FaultPlan> faults;
    std::string waitsAfter;  // the last record before the wait
    int waitMs;              // how long the wait would last
  };
  const Case cases[] = {
      {0, {{CMD_START_UPGRADE, 0, Fault::kSecondReplyMissing}}, "Send successfully",
       kStartExecutionTimeoutMs},
      {5000, {}, "Download Firmware program", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waitsAfter);
    host_ = {};
    settings_.minimumInterval = c.minimumInterval;
    DeviceConfig config;
    config.faults = c.faults;
    Start(config);
    std::int64_t stoppedAt = 0;
    std::thread stopper;
    host_.afterRecord = [&](const LogRecord& record) {
      if (record.text == c.waitsAfter) {
        stopper = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          stoppedAt = MonotonicMilliseconds();
          host_.stop.request_stop();
        });
      }
    };
    EXPECT_EQ(operations_->RunUpgrade(), kOperationStopped);
    const std::int64_t returnedAt = MonotonicMilliseconds();
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_LT(returnedAt - stoppedAt, c.waitMs / 2);
    EXPECT_EQ(host_.records.back().text, c.waitsAfter);
    channel_.CloseChannel();
    device_.reset();
  }
}

}  // namespace
}  // namespace tovikdfu
