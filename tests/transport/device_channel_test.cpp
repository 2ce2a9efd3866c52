#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <numeric>
#include <thread>

#include "support/dongle_interface.h"
#include "transport/device_channel.h"
#include "transport/in_process_backend.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

// The in-use lock is named after the path and is system-wide: the path carries this process's
// own node, so that test programs running at the same time do not find it occupied.
const std::string kPath = "\\\\?\\hid#vid_046d&pid_c077&mi_02#" + testing::DongleNode("7&0000") +
                          "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

HidInterfaceInfo Interface(std::string path = kPath) {
  HidInterfaceInfo info;
  info.path = std::move(path);
  info.vendorId = 0x046D;
  info.productId = 0xC077;
  return info;
}

std::vector<std::uint8_t> Sequence(int length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
  return bytes;
}

class DeviceChannelTest : public ::testing::Test {
 protected:
  InProcessBackend backend_;
  std::shared_ptr<InProcessPort> port_ = backend_.AddInterface(Interface());
  DeviceChannel channel_{backend_};

  void SetUp() override { ASSERT_EQ(channel_.OpenChannel(kPath), 1); }
};

TEST_F(DeviceChannelTest, WritesReportsOf64BytesWithAPauseBetween) {
  struct Case {
    int length;
    std::size_t reports;
  };
  for (const Case c : {Case{2, 1}, Case{64, 1}, Case{65, 2}, Case{200, 4}}) {
    const std::size_t before = port_->Writes().size();
    const auto data = Sequence(c.length);
    ASSERT_EQ(channel_.WriteChannel(data.data(), c.length), 1);
    const auto writes = port_->Writes();
    ASSERT_EQ(writes.size() - before, c.reports) << c.length;
    std::vector<std::uint8_t> carried;
    for (std::size_t i = before; i < writes.size(); ++i) {
      carried.insert(carried.end(), writes[i].data.begin(), writes[i].data.end());
      // The clock has moved on by at least one millisecond between two reports of a write.
      if (i > before) {
        EXPECT_GE(writes[i].atMs - writes[i - 1].atMs, 1) << c.length;
      }
    }
    const std::vector<std::uint8_t> padding(carried.size() - data.size(), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), carried.begin())) << c.length;
    EXPECT_TRUE(std::equal(padding.begin(), padding.end(), carried.begin() + c.length)) << c.length;
  }
}

TEST_F(DeviceChannelTest, WriteArgumentsAndMissingDevice) {
  const auto data = Sequence(4);
  EXPECT_EQ(channel_.WriteChannel(nullptr, 4), 0);
  EXPECT_EQ(channel_.WriteChannel(data.data(), 0), 0);
  EXPECT_EQ(channel_.WriteChannel(data.data(), -1), 0);
  port_->Disconnect();
  EXPECT_EQ(channel_.WriteChannel(data.data(), 4), 0);
  channel_.CloseChannel();
  EXPECT_EQ(channel_.WriteChannel(data.data(), 4), 0);
}

TEST_F(DeviceChannelTest, ReadsPiecewiseFromWholeReports) {
  const auto first = Sequence(64);
  std::vector<std::uint8_t> second(64, 0xEE);
  port_->SendInputReport(first);
  port_->SendInputReport(second);

  std::array<std::uint8_t, 8> eight{};
  ASSERT_EQ(channel_.ReadChannel(eight.data(), 8, 100), 1);
  EXPECT_TRUE(std::equal(eight.begin(), eight.end(), first.begin()));

  // The rest of the first report was dropped: 100 bytes are the second report and a third.
  port_->SendInputReport(first);
  std::array<std::uint8_t, 100> hundred{};
  ASSERT_EQ(channel_.ReadChannel(hundred.data(), 100, 100), 1);
  EXPECT_TRUE(std::equal(hundred.begin(), hundred.begin() + 64, second.begin()));
  EXPECT_TRUE(std::equal(hundred.begin() + 64, hundred.end(), first.begin()));
}

TEST_F(DeviceChannelTest, TimeOutsAndLateReplies) {
  std::array<std::uint8_t, 64> buffer{};
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 0), -1);  // nothing queued, no wait
  port_->SendInputReport(Sequence(64));
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 0), 1);  // queued: taken without a wait

  const std::int64_t start = MonotonicMilliseconds();
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 60), -1);
  EXPECT_GE(MonotonicMilliseconds() - start, 60);

  // A reply that comes after a read gave up is what the next read returns.
  port_->SendInputReport(std::vector<std::uint8_t>{0x0A, 0x42});
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 100), 1);
  EXPECT_EQ(buffer[1], 0x42);

  EXPECT_EQ(channel_.ReadChannel(nullptr, 64, 10), 0);
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 0, 10), 0);
  channel_.CloseChannel();
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 10), -1);
}

// A late reply is due at a moment of the device's: a read waiting then gets it, a read that
// starts only afterwards gets it without waiting, and nobody gets it when the device was closed
// at that moment. Sleeps here only make sure a moment has passed, which holds on any machine.
TEST_F(DeviceChannelTest, LateRepliesAreReadWhenDue) {
  std::array<std::uint8_t, 64> buffer{};
  const auto late = [&](std::uint8_t mark, int inMs) {
    port_->SendInputReportAt(std::vector<std::uint8_t>{0x0A, mark}, MonotonicMilliseconds() + inMs);
  };
  const auto pastDue = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };

  late(1, 20);
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 10000), 1);
  EXPECT_EQ(buffer[1], 1);

  late(2, 10);
  pastDue();
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 0), 1);
  EXPECT_EQ(buffer[1], 2);

  // Due before a reply sent later, so read before it.
  late(3, 10);
  pastDue();
  port_->SendInputReport(std::vector<std::uint8_t>{0x0A, 4});
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 0), 1);
  EXPECT_EQ(buffer[1], 3);
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 0), 1);
  EXPECT_EQ(buffer[1], 4);

  late(5, 10);
  channel_.CloseChannel();
  pastDue();
  ASSERT_EQ(channel_.OpenChannel(kPath), 1);
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 0), -1);
}

TEST_F(DeviceChannelTest, AStopEndsAWaitingRead) {
  std::stop_source stop;
  std::int64_t stoppedAt = 0;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stoppedAt = MonotonicMilliseconds();
    stop.request_stop();
  });
  std::array<std::uint8_t, 64> buffer{};
  const int result = channel_.ReadChannel(buffer.data(), 64, 10000, stop.get_token());
  const std::int64_t returnedAt = MonotonicMilliseconds();
  stopper.join();
  EXPECT_EQ(result, DeviceChannel::kReadStopped);
  // Long before the read's own time-out: the stop ended it, not the time.
  EXPECT_LT(returnedAt - stoppedAt, 5000);
  // No lock is left held: the channel still reads.
  port_->SendInputReport(Sequence(64));
  EXPECT_EQ(channel_.ReadChannel(buffer.data(), 64, 100), 1);
}

TEST(DeviceChannel, OpenRules) {
  InProcessBackend backend;
  const std::string upperOnly = "\\\\?\\HID#VID_046D&PID_C077&MI_02#{x}";
  backend.AddInterface(Interface(upperOnly));
  DeviceChannel channel(backend);
  EXPECT_EQ(channel.OpenChannel(upperOnly), 0);  // no lower-case "hid": no lock name
  EXPECT_FALSE(channel.HasDevice());

  // Opening the same path twice in one process: the first lock is given up first.
  backend.AddInterface(Interface());
  EXPECT_EQ(channel.OpenChannel(kPath), 1);
  EXPECT_EQ(channel.OpenChannel(kPath), 1);
  EXPECT_TRUE(channel.HasDevice());

  // A second holder in this process is refused as another copy of the tool would be.
  DeviceChannel other(backend);
  EXPECT_EQ(other.OpenChannel(kPath), 0);
  channel.CloseChannel();
  EXPECT_EQ(other.OpenChannel(kPath), 1);

  // A device that cannot be opened still takes the lock; the first write fails.
  other.CloseChannel();
  backend.RefuseOpen(kPath, true);
  EXPECT_EQ(channel.OpenChannel(kPath), 1);
  EXPECT_FALSE(channel.HasDevice());
  const std::uint8_t byte = 1;
  EXPECT_EQ(channel.WriteChannel(&byte, 1), 0);
}

// Each way an open, write or read can fail leaves its own reason for the caller's record, and
// the channel still answers as before. A reopen that succeeds clears it.
TEST(DeviceChannelReason, EachFailureKeepsItsOwnReason) {
  struct Case {
    const char* name;
    std::function<int(InProcessBackend&, InProcessPort&, DeviceChannel&)> failingStep;
    int answer;
    std::string reason;
  };
  const std::uint8_t byte = 1;
  std::uint8_t buffer[64] = {};
  const Case cases[] = {
      {"not listed",
       [&](InProcessBackend& backend, InProcessPort&, DeviceChannel& channel) {
         backend.RemoveInterface(kPath);
         EXPECT_EQ(channel.OpenChannel(kPath), 1);
         return channel.WriteChannel(&byte, 1);  // the open's reason outlives the write
       },
       0, "no such device"},
      {"refused",
       [&](InProcessBackend& backend, InProcessPort&, DeviceChannel& channel) {
         backend.RefuseOpen(kPath, true);
         EXPECT_EQ(channel.OpenChannel(kPath), 1);
         return channel.ReadChannel(buffer, 64, 0);
       },
       -1, "the device refuses to open"},
      {"no permission",
       [&](InProcessBackend& backend, InProcessPort&, DeviceChannel& channel) {
         backend.RemoveInterface(kPath);
         HidInterfaceInfo locked = Interface();
         locked.accessible = false;
         backend.AddInterface(locked);
         return channel.OpenChannel(kPath) + channel.WriteChannel(&byte, 1);
       },
       1, "permission denied"},
      {"write after unplug",
       [&](InProcessBackend&, InProcessPort& port, DeviceChannel& channel) {
         EXPECT_EQ(channel.OpenChannel(kPath), 1);
         port.Disconnect();
         return channel.WriteChannel(&byte, 1);
       },
       0, "the device is disconnected"},
      {"read after unplug",
       [&](InProcessBackend&, InProcessPort& port, DeviceChannel& channel) {
         EXPECT_EQ(channel.OpenChannel(kPath), 1);
         port.Disconnect();
         return channel.ReadChannel(buffer, 64, 30);
       },
       -1, "the device is disconnected"},
      {"held by another",
       [&](InProcessBackend& backend, InProcessPort&, DeviceChannel& channel) {
         DeviceChannel holder(backend);
         EXPECT_EQ(holder.OpenChannel(kPath), 1);
         return channel.OpenChannel(kPath);
       },
       0, "another copy of the tool holds the device"},
      {"no lock name",
       [&](InProcessBackend&, InProcessPort&, DeviceChannel& channel) {
         return channel.OpenChannel("\\\\?\\HID#VID_046D&PID_C077#{x}");
       },
       0, "not the path of a HID interface"},
      {"no failure",
       [&](InProcessBackend&, InProcessPort&, DeviceChannel& channel) {
         return channel.OpenChannel(kPath) + channel.WriteChannel(&byte, 1);
       },
       2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InProcessBackend backend;
    const auto port = backend.AddInterface(Interface());
    DeviceChannel channel(backend);
    EXPECT_EQ(c.failingStep(backend, *port, channel), c.answer);
    EXPECT_EQ(channel.LastError(), c.reason);

    channel.CloseChannel();
    backend.RemoveInterface(kPath);
    backend.AddInterface(Interface());
    ASSERT_EQ(channel.OpenChannel(kPath), 1);
    EXPECT_EQ(channel.LastError(), "");
  }
}

TEST(InUseLock, NameIsThePathTailFromHid) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kPath, kPath.substr(4)},
      {"\\\\?\\HID#x", std::nullopt},
      {"/dev/hIdraw", "hIdraw"},
      {"abc HId hID", "hID"},
      {"HID Hid hd hi", std::nullopt},
      {"hid", "hid"},
      {"", std::nullopt},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(InUseLockName(path), name) << path;
}

// Another process holds the lock until it is killed; then the system releases it.
TEST(InUseLock, HeldAcrossProcessesUntilTheHolderDies) {
  const std::string name = "hid#tovikdfu-test-" + std::to_string(::getpid());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const auto lock = InUseLock::Acquire(name);
    const char held = lock ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  EXPECT_FALSE(InUseLock::Acquire(name).has_value());
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(InUseLock::Acquire(name).has_value());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(InUseLock, LongNamesStayDistinct) {
  const std::string base = testing::DongleNode("hid") + std::string(200, 'h');
  const auto first = InUseLock::Acquire(base + "1");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(InUseLock::Acquire(base + "2").has_value());
  EXPECT_FALSE(InUseLock::Acquire(base + "1").has_value());
}

}  // namespace
}  // namespace tovikdfu
