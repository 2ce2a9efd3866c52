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
  // The log without the time-stamp line that opens an upgrade.
  Lines UpgradeLines() const {
    Lines lines = host_.Lines();
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
};

const Lines kConnected = {"1.Open USB Device", ": => Success (t)", "2.Checking Device Connections",
                          ": => Success (t)"};

TEST_F(ProcedureTest, VersionQueryListing) {
  DeviceConfig config;
  config.controllerVersion = {1, 2, 3, 4};
  config.faults = {{CMD_VERSION, 1, Fault::kNoReply}};  // the App query gets no answer
  Start(config);
  EXPECT_EQ(operations_->RunVersionQuery(), -1);
  Lines expected = kConnected;
  expected.insert(expected.end(), {
      "3.Get Device Fw Version", ": => Read Controller", ": = => Success (t)",
      ": = => Controller Firmware Version: 0x0102000300000004", ": = => Version Major: 0x01",
      ": = => Version Minor: 0x02", ": = => Version Revision: 0x0003",
      ": = => Version Build Num: 0x00000004", ": => Read App", ": = => Fail (t)",
      "4.Close USB Device"});
  EXPECT_EQ(host_.Lines(), expected);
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
      "3.Enter DFU mode", ": => Success (t)", "4.Confirm the firmware upgrade information",
      ": => Success (t)", ": => Firmware Information: App", "5.Start device firmware upgrade ",
      ": => Send successfully (t)", ": => Executed successfully (t)", "6.Download Firmware program",
      ": => Success (t)", "7.Download completed, verify the result", ": => Send successfully (t)",
      ": => Executed successfully (t)", "8.Restart the device", ": => Success (t)",
      "9.Wait for device initialization ...", ": => Success (t)", "10.Upgrade Success",
      "11.Close USB Device"});
  EXPECT_EQ(UpgradeLines(), expected);
  EXPECT_EQ(device_->model().receivedImage(), image_.data);
  EXPECT_EQ(device_->model().config().appVersion, (devsim::FirmwareVersion{2, 1, 3, 0x44}));
  EXPECT_EQ(host_.progress.front(), 1);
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
    int lateMs;      // late enough to miss the reply's time-out
    std::string noReplyLine, wrongReplyLine;
  };
  const std::string location = ": => Download failure Location: 0x00000136";
  const Step steps[] = {
      // Late beyond both checks, so that neither late reply can answer the other check.
      {CMD_PING, 1, 1000, ": => The device does not respond (t)", ": => Unknown device (t)"},
      {CMD_ENTER_DFU, 0, 300, ": => Fail (t)", ": => Fail (t)"},
      {CMD_IMAGE_INFO, 0, 300, ": => Fail (t)", ": => Fail (t)"},
      {CMD_START_UPGRADE, 0, 3100, ": => Send Fail (t)", ": => Executed failure (t)"},
      {CMD_DATA, 0, 1100, location, location},
      {CMD_VERIFY, 0, 1100, ": => Send Fail (t)", ": => Executed failure (t)"},
      {CMD_RESTART, 0, 300, ": => Fail (t)", ": => Fail (t)"},
  };
  for (const Step& step : steps) {
    // A device unplugged at its connection check cannot be opened again: nothing to close.
    const std::string unplugged = step.command == CMD_PING
                                      ? ": => The USB device is occupied or does not exist. (t)"
                                      : step.noReplyLine;
    std::vector<std::pair<Fault, std::string>> faults = {
        {Fault::kNoReply, step.noReplyLine},
        {Fault::kDisconnect, unplugged},
        {Fault::kWrongCode, step.wrongReplyLine},
        {Fault::kGarbage, step.wrongReplyLine},
        {Fault::kLate, step.command == CMD_START_UPGRADE || step.command == CMD_VERIFY
                           ? step.wrongReplyLine : step.noReplyLine},
        // Ping and restart replies are not looked at past the code; a data acknowledgement
        // carries its index where others carry the status.
        {Fault::kWrongStatus, step.command == CMD_PING || step.command == CMD_RESTART
                                  ? "" : step.wrongReplyLine},
    };
    if (step.command == CMD_DATA) faults.push_back({Fault::kWrongIndex, location});
    if (step.command == CMD_VERIFY) faults.push_back({Fault::kWrongCrc, step.wrongReplyLine});
    for (const auto& [fault, failureLine] : faults) {
      SCOPED_TRACE(::testing::Message() << "command " << int{step.command} << " fault " << int(fault));
      host_ = {};
      DeviceConfig config;
      config.faults = {{step.command, step.occurrence, fault, step.lateMs}};
      if (step.command == CMD_PING) config.faults.push_back({CMD_PING, 0, fault, step.lateMs});
      Start(config, {.goneAfterMs = 10, .backAfterMs = 10, .newPath = std::nullopt});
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
  const Lines expected = {"1.Open USB Device", ": => Success (t)", "2.Checking Device Connections",
                          ": => The device does not respond (t)", "3.Upgrade Fail",
                          "4.Close USB Device"};
  EXPECT_EQ(UpgradeLines(), expected);
}

TEST_F(ProcedureTest, NoDeviceToOpen) {
  Start();
  device_.reset();
  EXPECT_EQ(operations_->RunUpgrade(), 0);
  const Lines expected = {"1.Open USB Device",
                          ": => The USB device is occupied or does not exist. (t)",
                          "2.Upgrade Fail"};
  EXPECT_EQ(UpgradeLines(), expected);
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

// A stop ends every wait of the procedure promptly: a read waiting for its reply, and the
// minimum interval between blocks (its longest is over a minute).
TEST_F(ProcedureTest, StopDuringAWaitReturnsPromptly) {
  struct Case {
    std::uint16_t minimumInterval;
    std::vector<devsim::FaultPlan> faults;
    std::string waitsAfter;  // the last record before the wait
  };
  const Case cases[] = {
      {0, {{CMD_START_UPGRADE, 0, Fault::kSecondReplyMissing}}, "Send successfully"},
      {5000, {}, "Download Firmware program"},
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
    EXPECT_LE(returnedAt - stoppedAt, 100);
    EXPECT_EQ(host_.records.back().text, c.waitsAfter);
    channel_.CloseChannel();
    device_.reset();
  }
}

}  // namespace
}  // namespace tovikdfu
