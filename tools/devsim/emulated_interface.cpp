#include "devsim/emulated_interface.h"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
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

}  // namespace

std::string DescribeInterface(const HidInterfaceInfo& info) {
  return nlohmann::ordered_json{
      {"path", info.path},
      {"vendor_id", info.vendorId},
      {"product_id", info.productId},
      {"interface_number", info.interfaceNumber},
      {"manufacturer", info.manufacturer},
      {"product", info.product},
      {"serial_number", info.serialNumber},
      {"location", info.location},
  }.dump(2);
}

EmulatedInterface::EmulatedInterface(std::filesystem::path directory, std::string name,
                                     HidInterfaceInfo info, FrameHandler handler, int reportMicros)
    : json_(directory / (name + ".json")),
      socket_(directory / (name + ".sock")),
      handler_(std::move(handler)),
      reportMicros_(reportMicros) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string file = socket_.string();
  if (file.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    ThrowSystemError(file);
  }
  std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
  std::filesystem::remove(socket_);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) ThrowSystemError("socket");
  if (::pipe2(wake_, O_CLOEXEC) != 0 ||
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0) {
    const int error = errno;
    ::close(listener_);
    for (const int end : wake_) {
      if (end >= 0) ::close(end);
    }
    errno = error;
    ThrowSystemError("listen on " + file);
  }
  // The description comes last, whole: a reader lists an interface only once both files exist.
  std::filesystem::path partial = json_;
  partial += ".part";
  std::ofstream(partial) << DescribeInterface(info) << "\n";
  std::filesystem::rename(partial, json_);
  thread_ = std::thread([this] { Serve(); });
}

void EmulatedInterface::RemoveFiles() {
  std::error_code ignored;
  std::filesystem::remove(json_, ignored);
  std::filesystem::remove(socket_, ignored);
}

EmulatedInterface::~EmulatedInterface() {
  RemoveFiles();
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void EmulatedInterface::Serve() {
  for (;;) {
    pollfd watched[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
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
    pollfd watched[] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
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
      RemoveFiles();
      return false;
    }
    for (const Response::Reply& reply : response.replies) {
      if (reply.delayMs > 0) {
        // A late reply must not hold up the device's end: wait, but wake up for a stop.
        pollfd wake{wake_[0], POLLIN, 0};
        if (::poll(&wake, 1, reply.delayMs) > 0) return false;
      }
      bus();
      if (!SendAll(connection, reply.report)) return true;
    }
  }
}

}  // namespace tovikdfu::devsim
