#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <thread>

#include "devsim/emulated_interface.h"
#include "support/dongle_interface.h"
#include "transport/device_channel.h"
#include "transport/emulated_backend.h"

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;

HidInterfaceInfo Interface(const std::string& marker) {
  HidInterfaceInfo info = testing::DongleInterface(marker, "emu", "Emulated", "设备");
  info.interfaceNumber = 2;
  info.serialNumber = "SN" + marker;
  info.location = "1-1" + marker;
  return info;
}

// Answers every report with itself, the first byte incremented.
devsim::Response Echo(const Report& frame) {
  Report reply = frame;
  ++reply[0];
  return {{{reply, 0}}, false};
}

class EmulatedBackendTest : public ::testing::Test {
 protected:
  fs::path dir_ = fs::path(::testing::TempDir()) / ("emu-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(EmulatedBackendTest, ListsDescribedInterfacesInNameOrder) {
  devsim::EmulatedInterface second(dir_, "b", Interface("&mi_01"), Echo);
  devsim::EmulatedInterface first(dir_, "a", Interface("&mi_02"), Echo);
  std::ofstream(dir_ / "c.json") << "{ not json";
  std::ofstream(dir_ / "c.sock").close();
  std::ofstream(dir_ / "d.json") << "{\"path\": \"\\\\\\\\?\\\\hid#x\", \"vendor_id\": 6421}";
  std::ofstream(dir_ / "e.json") << fs::path();  // a description whose socket is not there yet
  // A description written before devices had a location: still listed, location unknown.
  std::ofstream(dir_ / "f.json") << R"({"path": "old", "vendor_id": 6421, "product_id": 21007})";
  std::ofstream(dir_ / "f.sock").close();

  EmulatedBackend backend(dir_);
  const auto listed = backend.Enumerate(0x1915, 0x520F);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].path, Interface("&mi_02").path);
  EXPECT_EQ(listed[1].path, Interface("&mi_01").path);
  EXPECT_EQ(listed[0].product, "设备");
  EXPECT_EQ(listed[0].interfaceNumber, 2);
  EXPECT_EQ(listed[0].serialNumber, "SN&mi_02");
  EXPECT_EQ(listed[0].location, "1-1&mi_02");
  EXPECT_EQ(listed[2].path, "old");
  EXPECT_EQ(listed[2].serialNumber, "");
  EXPECT_EQ(listed[2].location, "");
  EXPECT_TRUE(backend.Enumerate(0x1915, 0x0001).empty());
  EXPECT_EQ(backend.Enumerate(0, 0).size(), 3u);
  EXPECT_TRUE(EmulatedBackend(dir_ / "missing").Enumerate(0, 0).empty());
}

TEST_F(EmulatedBackendTest, ExchangesReportsThroughTheChannel) {
  devsim::EmulatedInterface device(dir_, "dev", Interface("&mi_02"), Echo);
  EmulatedBackend backend(dir_);
  DeviceChannel channel(backend);
  ASSERT_EQ(channel.OpenChannel(Interface("&mi_02").path), 1);
  ASSERT_TRUE(channel.HasDevice());

  std::vector<std::uint8_t> request(100);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(channel.WriteChannel(request.data(), 100), 1);
  std::array<std::uint8_t, 128> reply{};
  ASSERT_EQ(channel.ReadChannel(reply.data(), 128, 1000), 1);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[63], 63);
  EXPECT_EQ(reply[64], 65);  // the second report: bytes 64..99, then zeros
  EXPECT_EQ(reply[99], 99);
  EXPECT_EQ(reply[100], 0);
  EXPECT_EQ(channel.ReadChannel(reply.data(), 64, 30), -1);
}

TEST_F(EmulatedBackendTest, ADeviceThatGoesAwayAndComesBack) {
  EmulatedBackend backend(dir_);
  DeviceChannel channel(backend);
  auto device = std::make_unique<devsim::EmulatedInterface>(dir_, "dev", Interface("&mi_02"), Echo);
  ASSERT_EQ(channel.OpenChannel(Interface("&mi_02").path), 1);
  device.reset();  // files removed, connection closed
  EXPECT_TRUE(backend.Enumerate(0, 0).empty());
  std::array<std::uint8_t, 64> buffer{};
  EXPECT_EQ(channel.ReadChannel(buffer.data(), 64, 100), -1);
  channel.CloseChannel();

  // Back under another name and path.
  devsim::EmulatedInterface back(dir_, "again", Interface("&mi_03"), Echo);
  const auto listed = backend.Enumerate(0, 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, Interface("&mi_03").path);
  ASSERT_EQ(channel.OpenChannel(listed[0].path), 1);
  ASSERT_EQ(channel.WriteChannel(buffer.data(), 1), 1);
  EXPECT_EQ(channel.ReadChannel(buffer.data(), 64, 1000), 1);
  EXPECT_EQ(channel.OpenChannel(Interface("&mi_02").path), 1);  // gone: no device behind it
  EXPECT_FALSE(channel.HasDevice());
}

// A device written by someone else may send a frame in several pieces; the backend still
// delivers it as one report, and the bytes beyond what the read asked for are dropped.
TEST_F(EmulatedBackendTest, AFrameThatArrivesInPiecesIsOneReport) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir_ / "raw.sock").string();
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::ofstream(dir_ / "raw.json") << devsim::DescribeInterface(Interface("&mi_02"));

  Report frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i + 1);
  std::thread peer([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    Report request{};
    ASSERT_EQ(::recv(connection, request.data(), request.size(), MSG_WAITALL), 64);
    ASSERT_EQ(::send(connection, frame.data(), 10, 0), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(::send(connection, frame.data() + 10, 54, 0), 54);
    ASSERT_EQ(::send(connection, frame.data(), 64, 0), 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(connection);
  });

  EmulatedBackend backend(dir_);
  auto connection = std::move(backend.Open(Interface("&mi_02").path).connection);
  ASSERT_NE(connection, nullptr);
  std::array<std::uint8_t, kOutputReportBytes> report{};
  ASSERT_EQ(connection->WriteReport(report), 65);
  std::array<std::uint8_t, 8> first{};
  EXPECT_EQ(connection->ReadReport(first, 0), 0);  // nothing complete yet
  EXPECT_EQ(connection->ReadReport(first, 1000), 8);
  EXPECT_EQ(first[7], 8);
  std::array<std::uint8_t, 64> second{};
  EXPECT_EQ(connection->ReadReport(second, 1000), 64);
  EXPECT_EQ(second[0], 1);  // the second frame starts fresh: nothing of the first was kept
  EXPECT_EQ(connection->ReadReport(second, 1000), -1);  // the peer closed
  EXPECT_EQ(connection->LastError(), "the device closed the connection");
  peer.join();
  ::close(listener);
}

// A description whose socket nobody listens on any more (a device that died without cleaning
// up) cannot be opened, and the reason says so; a path not listed at all has its own reason.
TEST_F(EmulatedBackendTest, OpeningADeadDeviceSaysWhy) {
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir_ / "dead.sock").string();
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);  // bound, never listening: connecting is refused
  std::ofstream(dir_ / "dead.json") << devsim::DescribeInterface(Interface("&mi_02"));

  EmulatedBackend backend(dir_);
  const HidOpenResult dead = backend.Open(Interface("&mi_02").path);
  EXPECT_EQ(dead.connection, nullptr);
  EXPECT_EQ(dead.failure, "cannot connect to " + socketPath + ": " + std::strerror(ECONNREFUSED));
  const HidOpenResult unknown = backend.Open(Interface("&mi_03").path);
  EXPECT_EQ(unknown.connection, nullptr);
  EXPECT_EQ(unknown.failure, "no such device");
}

}  // namespace
}  // namespace tovikdfu
