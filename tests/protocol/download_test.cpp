#include "protocol/frames.h"
#include "protocol_fixture.h"

namespace tovikdfu {
namespace {

using devsim::DeviceConfig;
using devsim::Fault;

class DownloadTest : public testing::ProtocolTest {};

// Where the acknowledgements fall: after the block that reaches or crosses each multiple of the
// device buffer, and after the last block.
TEST_F(DownloadTest, AcknowledgementRule) {
  struct Case {
    int size;
    std::uint16_t buffer;
    std::vector<std::size_t> acknowledgedAt;
  };
  const Case cases[] = {
      {100, 256, {100}},          {256, 256, {256}},
      {300, 256, {300}},          {512, 256, {310, 512}},
      {540, 256, {310, 540}},     {600, 256, {310, 558, 600}},
      {62, 256, {62}},            {130, 1, {62, 124, 130}},
      {130, 32, {62, 124, 130}},  {1054, 256, {310, 558, 806, 1054}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "S=" << c.size << " B=" << c.buffer);
    image_ = testing::MakeFirmware(c.size);
    DeviceConfig config;
    config.bufferSize = c.buffer;
    Start(config);
    ASSERT_EQ(UpToDownload(), 1);
    EXPECT_EQ(device_->AcknowledgedAt(), c.acknowledgedAt);
    EXPECT_EQ(device_->ReceivedImage(), image_.data);
    EXPECT_EQ(operations_->progressPercent(), 1 + 90);  // connection, then the download's share
    channel_.CloseChannel();
    device_.reset();
  }
}

// More than 65536 acknowledged buffers: the device's 16-bit index wraps, and the download
// still succeeds.
TEST_F(DownloadTest, AcknowledgementIndexWrapsAfter65535) {
  image_ = testing::MakeFirmware(70000);
  DeviceConfig config;
  config.bufferSize = 1;
  Start(config);
  ASSERT_EQ(UpToDownload(), 1);
  EXPECT_EQ(device_->ReceivedImage(), image_.data);
}

TEST_F(DownloadTest, BlocksFillReportsAndTheLastOneIsShort) {
  image_ = testing::MakeFirmware(100);
  Start();
  ASSERT_EQ(UpToDownload(), 1);
  std::vector<Report> blocks;
  for (const Report& write : Writes()) {
    if (write[1] == CMD_DATA) blocks.push_back(write);
  }
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(std::equal(image_.data.begin(), image_.data.begin() + 62, blocks[0].begin() + 2));
  EXPECT_TRUE(std::equal(image_.data.begin() + 62, image_.data.end(), blocks[1].begin() + 2));
  EXPECT_TRUE(std::all_of(blocks[1].begin() + 40, blocks[1].end(), [](auto b) { return b == 0; }));
}

// The minimum interval follows each block that needs no acknowledgement; after an acknowledged
// block the next one goes out at once: well inside the interval, on however busy a machine.
TEST_F(DownloadTest, MinimumIntervalOnlyBetweenUnacknowledgedBlocks) {
  constexpr int kIntervalMs = 1000;
  image_ = testing::MakeFirmware(200);
  settings_.minimumInterval = kIntervalMs;
  DeviceConfig config;
  config.bufferSize = 100;
  Start(config);
  ASSERT_EQ(UpToDownload(), 1);
  std::vector<std::int64_t> times;
  for (const auto& write : device_->port()->Writes()) {
    if (write.data[1] == CMD_DATA) times.push_back(write.atMs);
  }
  // Blocks end at 62, 124, 186 and 200: those at 124 and 200 are acknowledged.
  ASSERT_EQ(device_->AcknowledgedAt(), (std::vector<std::size_t>{124, 200}));
  ASSERT_EQ(times.size(), 4u);
  const bool acknowledged[] = {false, true, false};
  for (std::size_t i = 1; i < times.size(); ++i) {
    const std::int64_t gap = times[i] - times[i - 1];
    if (acknowledged[i - 1]) {
      EXPECT_LT(gap, kIntervalMs) << "after block " << i - 1;
    } else {
      EXPECT_GE(gap, kIntervalMs) << "after block " << i - 1;
    }
  }
}

// A failed download reports the image size and the position reached: the bytes sent before the
// acknowledgement that failed, or before the write that failed.
TEST_F(DownloadTest, FailureReportsSizeAndPosition) {
  struct Case {
    Fault fault;
    int result;
    std::string location;
  };
  const Case cases[] = {
      {Fault::kNoReply, -1, "0x00000136"},
      {Fault::kWrongIndex, 0, "0x00000136"},
      {Fault::kWrongCode, 0, "0x00000136"},
      {Fault::kGarbage, 0, "0x00000136"},
      // Acknowledged at 310; the block up to 372 finds the device gone, the next write fails.
      {Fault::kGoneAfterReply, 0, "0x00000174"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fault));
    host_ = {};
    DeviceConfig config;
    config.faults = {{CMD_DATA, 0, c.fault}};
    Start(config);
    EXPECT_EQ(UpToDownload(), c.result);
    const auto lines = host_.ColouredLines();
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    const std::vector<std::string> expected = {
        "6.Download Firmware program{138,43,226}", ": => Fail (t){200,0,0}",
        ": => Program file size: {0,0,0}0x000003E8{255,100,0}",
        ": => Download failure Location: {200,0,0}" + c.location + "{200,0,0}"};
    EXPECT_EQ(tail, expected);
    channel_.CloseChannel();
    device_.reset();
  }
}

// sent × 90 passes 2^31 above 23 860 929 bytes; the progress share must still add up to 90.
TEST_F(DownloadTest, ProgressShareOfAnImageOver23MB) {
  image_ = testing::MakeFirmware(24'000'000);
  DeviceConfig config;
  config.bufferSize = 65535;
  Start(config);
  ASSERT_EQ(UpToDownload(), 1);
  EXPECT_EQ(operations_->progressPercent(), 1 + 90);
  EXPECT_TRUE(std::is_sorted(host_.progress.begin(), host_.progress.end()));
  EXPECT_EQ(device_->ReceivedImage().size(), image_.data.size());
}

}  // namespace
}  // namespace tovikdfu
