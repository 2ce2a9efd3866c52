#include "devsim/emulated_interface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tovikdfu::devsim {
namespace {

[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool SendAll(int socket, const Report& frame) {
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = ::send(socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

OwnedDescriptor ListenUnix(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string file = socket.string();
  if (file.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    ThrowSystemError(file);
  }
  std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
  std::filesystem::remove(socket);
  OwnedDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) ThrowSystemError("socket");
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 4) != 0) {
    ThrowSystemError("listen on " + file);
  }
  return listener;
}

// Listens on a port of 127.0.0.1 that the system picks, so that devices, and test runs side by
// side, never want the same one; the port chosen goes to `port`. Only this machine can connect.
OwnedDescriptor ListenLoopback(std::uint16_t& port) {
  OwnedDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 4) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ThrowSystemError("listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace

std::string DescribeInterface(const HidInterfaceInfo& info, std::optional<std::uint16_t> tcpPort) {
  nlohmann::ordered_json description{
      {"path", info.path},
      {"vendor_id", info.vendorId},
      {"product_id", info.productId},
      {"interface_number", info.interfaceNumber},
      {"manufacturer", info.manufacturer},
      {"product", info.product},
      {"serial_number", info.serialNumber},
      {"location", info.location},
  };
  if (tcpPort) description["tcp_port"] = *tcpPort;
  return description.dump(2);
}

EmulatedInterface::EmulatedInterface(std::filesystem::path directory, std::string name,
                                     HidInterfaceInfo info, FrameHandler handler, int reportMicros)
    : json_(directory / (name + ".json")),
      socket_(directory / (name + ".sock")),
      handler_(std::move(handler)),
      reportMicros_(reportMicros) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) ThrowSystemError("pipe");
  wakeRead_ = OwnedDescriptor(wake[0]);
  wakeWrite_ = OwnedDescriptor(wake[1]);
  std::uint16_t tcpPort = 0;
  tcpListener_ = ListenLoopback(tcpPort);
  unixListener_ = ListenUnix(socket_);
  // The description comes last, whole: whoever reads it finds both ways in listening.
  std::filesystem::path partial = json_;
  partial += ".part";
  std::ofstream(partial) << DescribeInterface(info, tcpPort) << "\n";
  std::filesystem::rename(partial, json_);
  thread_ = std::thread([this] { Serve(); });
}

void EmulatedInterface::RemoveFiles() {
  std::error_code ignored;
  std::filesystem::remove(json_, ignored);
  std::filesystem::remove(socket_, ignored);
}

void EmulatedInterface::LeaveTheBus() {
  RemoveFiles();
  // Before the client's connection is closed: once it sees the device gone, either way in
  // turns it away, also a client that read the description before it was removed.
  unixListener_.Reset();
  tcpListener_.Reset();
}

EmulatedInterface::~EmulatedInterface() {
  RemoveFiles();
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_.get(), &stop, 1);
  thread_.join();
}

void EmulatedInterface::Serve() {
  for (;;) {
    pollfd watched[] = {{unixListener_.get(), POLLIN, 0},
                        {tcpListener_.get(), POLLIN, 0},
                        {wakeRead_.get(), POLLIN, 0}};
    if (::poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[2].revents != 0) return;
    // One connection at a time, whichever way it came; one on the other way waits its turn.
    const bool overTcp = watched[0].revents == 0;
    const int connection = ::accept4(overTcp ? tcpListener_.get() : unixListener_.get(), nullptr,
                                     nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (overTcp) {
      // Replies are small and often several in a row: each goes out at once.
      const int on = 1;
      ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    const bool goOn = ServeConnection(connection);
    ::close(connection);
    if (!goOn) return;
  }
}

bool EmulatedInterface::ServeConnection(int connection) {
  Report frame{};
  std::size_t filled = 0;
  std::chrono::steady_clock::time_point busFreeAt{};
  for (;;) {
    pollfd watched[] = {{connection, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (watched[1].revents != 0) return false;
    const ssize_t n = ::recv(connection, frame.data() + filled, frame.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // the host closed the device
    filled += static_cast<std::size_t>(n);
    if (filled < frame.size()) continue;
    filled = 0;
    // Each report occupies the bus for reportMicros_. While reports follow each other, the
    // deadlines accumulate, so the oversleep of one report does not add up over thousands; a
    // bus that was idle for longer than a report starts again from now.
    const auto bus = [this, &busFreeAt] {
      if (reportMicros_ <= 0) return;
      const auto report = std::chrono::microseconds(reportMicros_);
      const auto now = std::chrono::steady_clock::now();
      if (now > busFreeAt + report) busFreeAt = now;
      busFreeAt += report;
      std::this_thread::sleep_until(busFreeAt);
    };
    bus();
    const Response response = handler_(frame);
    if (response.disconnect) {
      LeaveTheBus();
      return false;
    }
    for (const Response::Reply& reply : response.replies) {
      if (reply.delayMs > 0) {
        // A late reply must not hold up the device's end: wait, but wake up for a stop.
        pollfd wake{wakeRead_.get(), POLLIN, 0};
        if (::poll(&wake, 1, reply.delayMs) > 0) return false;
      }
      bus();
      if (!SendAll(connection, reply.report)) return true;
    }
  }
}

}  // namespace tovikdfu::devsim
