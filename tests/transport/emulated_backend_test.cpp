#include "transport/emulated_backend.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "devsim/emulated_interface.h"
#include "support/dongle_interface.h"
#include "transport/device_channel.h"
#include "transport/stream_socket.h"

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

// Sends 100 bytes through an Echo device, which the channel sends as two reports, and reads both
// echoes back in one read: bytes 0..63 with the first incremented, then 64..99 likewise, then
// zeros.
void ExpectEchoedAsTwoReports(DeviceChannel& channel) {
  std::vector<std::uint8_t> request(100);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(channel.WriteChannel(request.data(), 100), 1);
  std::array<std::uint8_t, 128> reply{};
  ASSERT_EQ(channel.ReadChannel(reply.data(), 128, 1000), 1);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[63], 63);
  EXPECT_EQ(reply[64], 65);
  EXPECT_EQ(reply[99], 99);
  EXPECT_EQ(reply[100], 0);
}

// Answers every report with one whose first byte is `mark`: tells apart who answered.
devsim::FrameHandler Answer(std::uint8_t mark) {
  return [mark](const Report& frame) {
    Report reply = frame;
    reply[0] = mark;
    return devsim::Response{{{reply, 0}}, false};
  };
}

// A UNIX socket bound at `file`, not yet listening: connecting to it is refused until it listens.
int UnixSocketAt(const fs::path& file) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, file.c_str());
  EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << file;
  return socket;
}

// A TCP socket bound to a free port of 127.0.0.1 that it keeps from others without listening on
// it, so that connecting to `port` is refused.
int RefusingLoopbackPort(std::uint16_t& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
  port = ntohs(address.sin_port);
  return socket;
}

// The TCP port a description names; 0 when it names none.
int DescribedPort(const fs::path& description) {
  std::ifstream stream(description);
  const auto object = nlohmann::json::parse(stream);
  return object.contains("tcp_port") ? object["tcp_port"].get<int>() : 0;
}

// The local addresses that listen on TCP `port`, as the kernel writes them in /proc/net/tcp
// and tcp6: the bytes of the address in network order, printed as one native number.
std::vector<std::string> ListeningAddresses(int port) {
  char portText[8];
  std::snprintf(portText, sizeof portText, "%04X", static_cast<unsigned>(port));
  std::vector<std::string> addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream stream(table);
    std::string line;
    std::getline(stream, line);  // the heading
    while (std::getline(stream, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = local.find(':');
      constexpr const char* kListening = "0A";
      if (state == kListening && local.substr(colon + 1) == portText) {
        addresses.push_back(local.substr(0, colon));
      }
    }
  }
  return addresses;
}

std::string LoopbackAddressText() {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)));
  return text;
}

// Sends one report through `connection`; the first byte of the answer, or -1 without one.
int FirstByteOfAnswer(HidConnection& connection) {
  std::array<std::uint8_t, kOutputReportBytes> report{};
  if (connection.WriteReport(report) != static_cast<int>(report.size())) return -1;
  std::array<std::uint8_t, kReportDataBytes> answer{};
  if (connection.ReadReport(answer, 1000) != static_cast<int>(answer.size())) return -1;
  return answer[0];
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

  ExpectEchoedAsTwoReports(channel);
  std::array<std::uint8_t, 64> reply{};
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
  const int listener = UnixSocketAt(dir_ / "raw.sock");
  ASSERT_EQ(::listen(listener, 1), 0);
  std::ofstream(dir_ / "raw.json") << devsim::DescribeInterface(Interface("&mi_02"));

  Report frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i + 1);
  // The rest of the frame goes out only once the tool has looked at the first piece.
  std::promise<void> lookedAtThePiece;
  std::thread peer([&, looked = lookedAtThePiece.get_future()] {
    const int connection = ::accept(listener, nullptr, nullptr);
    Report request{};
    ASSERT_EQ(::recv(connection, request.data(), request.size(), MSG_WAITALL), 64);
    ASSERT_EQ(::send(connection, frame.data(), 10, 0), 10);
    looked.wait();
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
  // Nothing complete yet, though the piece may still be on its way: either way no report.
  EXPECT_EQ(connection->ReadReport(first, 50), 0);
  lookedAtThePiece.set_value();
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

// A description whose socket and port nobody listens on any more (a device that died without
// cleaning up) cannot be opened, and the reason names each way that was tried; a path not
// listed at all has its own reason.
TEST_F(EmulatedBackendTest, OpeningADeadDeviceSaysWhy) {
  const fs::path socketPath = dir_ / "dead.sock";
  std::uint16_t port = 0;
  const int refusing = RefusingLoopbackPort(port);
  const std::string socketRefused =
      "cannot connect to " + socketPath.string() + ": " + std::strerror(ECONNREFUSED);
  const std::string portRefused =
      "cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(ECONNREFUSED);
  struct Case {
    const char* name;
    bool socketFile;
    bool withPort;
    std::string failure;
  };
  const Case cases[] = {
      {"socket file", true, false, socketRefused},
      {"port", false, true, portRefused},
      {"socket file, then port", true, true, socketRefused + "; " + portRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ / "dead.json") << devsim::DescribeInterface(
        Interface("&mi_02"), c.withPort ? std::optional(port) : std::nullopt);
    fs::remove(socketPath);
    if (c.socketFile) ::close(UnixSocketAt(socketPath));  // bound, never listening: refused

    EmulatedBackend backend(dir_);
    const HidOpenResult dead = backend.Open(Interface("&mi_02").path);
    EXPECT_EQ(dead.connection, nullptr);
    EXPECT_EQ(dead.failure, c.failure);
    const HidOpenResult unknown = backend.Open(Interface("&mi_03").path);
    EXPECT_EQ(unknown.connection, nullptr);
    EXPECT_EQ(unknown.failure, "no such device");
  }
  ::close(refusing);
}

// Every interface is served on a TCP port of 127.0.0.1 as well, named in its description, for
// clients without UNIX sockets (the Windows build under wine): the description alone in a
// directory is enough to list and use it. Nothing but this machine can connect to the port.
TEST_F(EmulatedBackendTest, AnInterfaceIsServedOnALoopbackPortToo) {
  devsim::EmulatedInterface device(dir_, "dev", Interface("&mi_02"), Echo);
  const int port = DescribedPort(dir_ / "dev.json");
  ASSERT_GE(port, 1);
  ASSERT_LE(port, 65535);
  EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>{LoopbackAddressText()});

  const fs::path portOnly = dir_ / "port-only";
  fs::create_directories(portOnly);
  fs::copy_file(dir_ / "dev.json", portOnly / "dev.json");
  EmulatedBackend backend(portOnly);
  const auto listed = backend.Enumerate(0x1915, 0x520F);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].serialNumber, "SN&mi_02");
  DeviceChannel channel(backend);
  ASSERT_EQ(channel.OpenChannel(Interface("&mi_02").path), 1);
  ExpectEchoedAsTwoReports(channel);
}

// The way the client takes: the socket file first; the port when there is no socket file or
// it refuses. Two devices, each reached only one way, tell by their answers which way it was.
TEST_F(EmulatedBackendTest, TheSocketFileComesFirstAndThePortAfterIt) {
  devsim::EmulatedInterface bySocket(dir_, "socket", Interface("&mi_00"), Answer(0x50));
  devsim::EmulatedInterface byPort(dir_, "port", Interface("&mi_01"), Answer(0x7C));
  const auto port = static_cast<std::uint16_t>(DescribedPort(dir_ / "port.json"));
  const fs::path stale = dir_ / "stale.sock";
  ::close(UnixSocketAt(stale));  // bound, never listening: connecting is refused

  struct Case {
    const char* name;
    std::optional<fs::path> socketFile;  // what NAME.sock leads to, if there is one
    bool withPort;
    int answer;
  };
  const Case cases[] = {
      {"socket file alone (a description from before ports)", dir_ / "socket.sock", false, 0x50},
      {"port alone", std::nullopt, true, 0x7C},
      {"socket file and port", dir_ / "socket.sock", true, 0x50},
      {"a refusing socket file and a port", stale, true, 0x7C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path view = dir_ / "view";
    fs::remove_all(view);
    fs::create_directories(view);
    std::ofstream(view / "dev.json") << devsim::DescribeInterface(
        Interface("&mi_02"), c.withPort ? std::optional(port) : std::nullopt);
    if (c.socketFile) fs::create_symlink(*c.socketFile, view / "dev.sock");

    EmulatedBackend backend(view);
    const HidOpenResult opened = backend.Open(Interface("&mi_02").path);
    ASSERT_NE(opened.connection, nullptr) << opened.failure;
    EXPECT_EQ(FirstByteOfAnswer(*opened.connection), c.answer);
  }
}

// tcp_port, when it is there, must be a port number, 1 to 65535: anything else makes the
// description malformed, so it is not listed, not even beside a socket file, as with a bad id.
TEST_F(EmulatedBackendTest, ADescriptionWithABadPortIsNotListed) {
  struct Case {
    const char* port;  // as written in the JSON
    bool socketFile;
    bool listed;
  };
  const Case cases[] = {
      {"1", false, true},    {"65535", false, true}, {"40123", true, true},
      {"0", false, false},   {"0", true, false},     {"65536", true, false},
      {"-1", true, false},   {"1.5", true, false},   {"\"40123\"", true, false},
      {"null", true, false}, {"true", true, false},  {"[40123]", true, false},
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "case" + std::to_string(10 + i);  // two digits: listed in order
    std::ofstream(dir_ / (name + ".json"))
        << R"({"path": ")" << name << R"(", "vendor_id": 6421, "product_id": 21007, "tcp_port": )"
        << cases[i].port << "}";
    if (cases[i].socketFile) std::ofstream(dir_ / (name + ".sock")).close();
    if (cases[i].listed) expected.push_back(name);
  }
  std::vector<std::string> listed;
  for (const HidInterfaceInfo& info : EmulatedBackend(dir_).Enumerate(0, 0)) {
    listed.push_back(info.path);
  }
  EXPECT_EQ(listed, expected);
}

// A device that goes away, by a disconnect while serving or by being taken down (an unplug, a
// restart), is gone on both ways at once: its client over the port sees the connection closed,
// and by then the port takes no new one, also from a client that read the description before.
TEST_F(EmulatedBackendTest, ADeviceThatGoesAwayClosesItsPortToo) {
  const auto disconnecting = [](const Report&) { return devsim::Response{{}, true}; };
  struct Case {
    const char* name;
    bool byDisconnect;  // otherwise taken down
  };
  for (const Case& c : {Case{"disconnect", true}, Case{"taken down", false}}) {
    SCOPED_TRACE(c.name);
    auto device = std::make_unique<devsim::EmulatedInterface>(
        dir_, "dev", Interface("&mi_02"),
        c.byDisconnect ? devsim::FrameHandler(disconnecting) : Echo);
    const auto port = static_cast<std::uint16_t>(DescribedPort(dir_ / "dev.json"));
    const fs::path portOnly = dir_ / "port-only";
    fs::create_directories(portOnly);
    fs::copy_file(dir_ / "dev.json", portOnly / "dev.json", fs::copy_options::overwrite_existing);
    const HidOpenResult opened = EmulatedBackend(portOnly).Open(Interface("&mi_02").path);
    ASSERT_NE(opened.connection, nullptr) << opened.failure;

    if (c.byDisconnect) {
      EXPECT_EQ(FirstByteOfAnswer(*opened.connection), -1);
    } else {
      // Served first, so that it goes away from an open connection, not one still queued.
      EXPECT_EQ(FirstByteOfAnswer(*opened.connection), 1);
      device.reset();
      std::array<std::uint8_t, kReportDataBytes> buffer{};
      EXPECT_EQ(opened.connection->ReadReport(buffer, 1000), -1);
    }
    EXPECT_EQ(opened.connection->LastError(), "the device closed the connection");
    EXPECT_FALSE(fs::exists(dir_ / "dev.json"));
    EXPECT_FALSE(fs::exists(dir_ / "dev.sock"));
    const StreamConnectResult again = StreamSocket::ConnectLoopback(port);
    EXPECT_EQ(again.socket, nullptr);
    EXPECT_EQ(again.failure, "cannot connect to 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(ECONNREFUSED));
  }
}

}  // namespace
}  // namespace tovikdfu
