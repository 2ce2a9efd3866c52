#include "transport/emulated_backend.h"

#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "transport/failure_reason.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

// The host's end of a connection to an emulated interface.
class EmulatedConnection : public HidConnection {
 public:
  explicit EmulatedConnection(int socket) : socket_(socket) {}
  ~EmulatedConnection() override { ::close(socket_); }

  int WriteReport(std::span<const std::uint8_t> report) override {
    if (report.size() != kOutputReportBytes) return Fail("not a report of 64 data bytes");
    const auto frame = report.subspan(1);
    std::size_t sent = 0;
    while (sent < frame.size()) {
      const ssize_t n = ::send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(std::strerror(errno));
      if (n == 0) return Fail("the device accepted no bytes");
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<int>(report.size());
  }

  int ReadReport(std::span<std::uint8_t> buffer, int timeoutMs) override {
    const std::int64_t deadline = MonotonicMilliseconds() + std::max(timeoutMs, 0);
    while (pendingBytes_ < kReportDataBytes) {
      if (closed_) return Fail("the device closed the connection");
      const auto left = static_cast<int>(std::max<std::int64_t>(deadline - MonotonicMilliseconds(), 0));
      pollfd readable{socket_, POLLIN, 0};
      const int ready = ::poll(&readable, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Fail(std::strerror(errno));
      if (ready == 0) return 0;
      const ssize_t n = ::recv(socket_, pending_.data() + pendingBytes_,
                               kReportDataBytes - pendingBytes_, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(std::strerror(errno));
      if (n == 0) closed_ = true;  // the device went away
      else pendingBytes_ += static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(buffer.size(), kReportDataBytes);
    std::copy_n(pending_.begin(), n, buffer.begin());
    pendingBytes_ = 0;
    return static_cast<int>(n);
  }

  std::string LastError() const override { return lastError_.Get(); }

 private:
  int Fail(std::string reason) {
    lastError_.Set(std::move(reason));
    return -1;
  }

  int socket_;
  std::array<std::uint8_t, kReportDataBytes> pending_{};  // a frame that came in pieces
  std::size_t pendingBytes_ = 0;
  bool closed_ = false;
  FailureReason lastError_;
};

std::string TextField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool ReadDescription(const std::filesystem::path& file, HidInterfaceInfo& info) {
  std::ifstream stream(file);
  const nlohmann::json object = nlohmann::json::parse(stream, nullptr, false);
  if (!object.is_object()) return false;
  const auto id = [&](const char* key, std::uint16_t& out) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() || *found > 0xFFFF) return false;
    out = found->get<std::uint16_t>();
    return true;
  };
  info.path = TextField(object, "path");
  if (info.path.empty() || !id("vendor_id", info.vendorId) || !id("product_id", info.productId)) {
    return false;
  }
  const auto number = object.find("interface_number");
  info.interfaceNumber = number != object.end() && number->is_number_integer() ? number->get<int>() : -1;
  info.manufacturer = TextField(object, "manufacturer");
  info.product = TextField(object, "product");
  info.serialNumber = TextField(object, "serial_number");
  info.location = TextField(object, "location");
  return true;
}

}  // namespace

std::vector<EmulatedBackend::Listed> EmulatedBackend::ListInterfaces() const {
  std::vector<std::filesystem::path> descriptions;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    if (entry.path().extension() == ".json") descriptions.push_back(entry.path());
  }
  std::sort(descriptions.begin(), descriptions.end());
  std::vector<Listed> listed;
  for (const auto& description : descriptions) {
    auto socket = description;
    socket.replace_extension(".sock");
    HidInterfaceInfo info;
    // A description without its socket is a device that is still starting or has gone.
    if (std::filesystem::exists(socket, error) && ReadDescription(description, info)) {
      listed.push_back({std::move(info), std::move(socket)});
    }
  }
  return listed;
}

std::vector<HidInterfaceInfo> EmulatedBackend::Enumerate(std::uint16_t vendorId,
                                                         std::uint16_t productId) {
  std::vector<HidInterfaceInfo> found;
  for (Listed& interface : ListInterfaces()) {
    if ((vendorId == 0 || interface.info.vendorId == vendorId) &&
        (productId == 0 || interface.info.productId == productId)) {
      found.push_back(std::move(interface.info));
    }
  }
  return found;
}

HidOpenResult EmulatedBackend::Open(const std::string& path) {
  for (const Listed& interface : ListInterfaces()) {
    if (interface.info.path != path) continue;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string file = interface.socket.string();
    if (file.size() >= sizeof address.sun_path) return {nullptr, "socket path too long: " + file};
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return {nullptr, std::strerror(errno)};
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const std::string reason = "cannot connect to " + file + ": " + std::strerror(errno);
      ::close(socket);
      return {nullptr, reason};
    }
    return {std::make_unique<EmulatedConnection>(socket), {}};
  }
  return {nullptr, "no such device"};
}

}  // namespace tovikdfu
