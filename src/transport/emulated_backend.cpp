/*
 * Finds emulated HID interfaces by reading the JSON descriptions in a directory, and exchanges
 * reports with them over stream sockets. Enumerate and Open both go through ListInterfaces, which
 * reads the directory anew on each call, so an interface may come or go between the two. Open
 * hands the connected socket to an EmulatedConnection, which owns it from then on and puts the
 * byte stream back together into reports of a fixed size.
 */
#include "transport/emulated_backend.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "transport/failure_reason.h"
#include "transport/monotonic_clock.h"
#include "transport/stream_socket.h"

namespace tovikdfu {
namespace {

// The host's end of a connection to an emulated interface.
class EmulatedConnection : public HidConnection {
 public:
  explicit EmulatedConnection(std::unique_ptr<StreamSocket> socket) : socket_(std::move(socket)) {}

  int WriteReport(std::span<const std::uint8_t> report) override {
    if (report.size() != kOutputReportBytes) return Fail("not a report of 64 data bytes");
    std::string failure;
    // The report ID in front stays behind: of 65 bytes given, 64 travel. The result still counts
    // all 65, because callers are promised the whole report's size on success.
    if (!socket_->SendAll(report.subspan(1), failure)) return Fail(std::move(failure));
    return static_cast<int>(report.size());
  }

  int ReadReport(std::span<std::uint8_t> buffer, int timeoutMs) override {
    // The deadline is set once, so a report arriving in several pieces cannot stretch the wait
    // beyond timeoutMs. A negative timeout counts as 0, which still polls the socket once for data
    // already there.
    const std::int64_t deadline = MonotonicMilliseconds() + std::max(timeoutMs, 0);
    while (pendingBytes_ < kReportDataBytes) {
      if (closed_) return Fail("the device closed the connection");
      const auto left =
          static_cast<int>(std::max<std::int64_t>(deadline - MonotonicMilliseconds(), 0));
      std::string failure;
      const StreamSocket::Wait wait = socket_->WaitReadable(left, failure);
      if (wait == StreamSocket::Wait::kFailed) return Fail(std::move(failure));
      // Bytes received so far stay in pending_. If 40 came before the time ran out, this call
      // gives 0 and the next one needs only 24 more.
      if (wait == StreamSocket::Wait::kTimedOut) return 0;
      // The span covers just the space left in the frame, so bytes of a following report stay in
      // the socket. It is never empty here, which keeps a result of 0 meaning that the other end
      // closed.
      const std::ptrdiff_t n =
          socket_->Receive(std::span(pending_).subspan(pendingBytes_), failure);
      if (n < 0) return Fail(std::move(failure));
      if (n == 0) {
        // The flag outlives this call: the loop's next round fails with the reason, and so does
        // every later read, without touching the socket again. An incomplete frame is never handed
        // out.
        closed_ = true;  // the device went away
      } else {
        pendingBytes_ += static_cast<std::size_t>(n);
      }
    }
    // A shorter buffer gets the front of the report; resetting pendingBytes_ below drops the rest,
    // so the next read starts at a report boundary.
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

  std::unique_ptr<StreamSocket> socket_;
  std::array<std::uint8_t, kReportDataBytes> pending_{};  // a frame that came in pieces
  std::size_t pendingBytes_ = 0;
  bool closed_ = false;
  FailureReason lastError_;
};

std::string TextField(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Reads NAME.json; false when it is malformed.
bool ReadDescription(const std::filesystem::path& file, HidInterfaceInfo& info,
                     std::optional<std::uint16_t>& tcpPort) {
  std::ifstream stream(file);
  // With exceptions turned off, a file that cannot be read or parsed gives a discarded value,
  // which the object check then refuses.
  const nlohmann::json object = nlohmann::json::parse(stream, nullptr, false);
  if (!object.is_object()) return false;
  const auto number16 = [&](const char* key, std::uint16_t& out) {
    const auto found = object.find(key);
    // Negative numbers, fractions and numbers written as strings are refused, and so is 65536,
    // which would otherwise wrap to 0 in 16 bits. `out` changes only on success.
    if (found == object.end() || !found->is_number_unsigned() || *found > 0xFFFF) return false;
    out = found->get<std::uint16_t>();
    return true;
  };
  info.path = TextField(object, "path");
  if (info.path.empty() || !number16("vendor_id", info.vendorId) ||
      !number16("product_id", info.productId)) {
    return false;
  }
  // A port that is there but not 1-65535 makes the description malformed, as a bad id does:
  // better not listed than connected to a port its writer did not mean.
  if (object.contains("tcp_port")) {
    std::uint16_t port = 0;
    if (!number16("tcp_port", port) || port == 0) return false;
    tcpPort = port;
  }
  const auto number = object.find("interface_number");
  info.interfaceNumber =
      number != object.end() && number->is_number_integer() ? number->get<int>() : -1;
  info.manufacturer = TextField(object, "manufacturer");
  info.product = TextField(object, "product");
  info.serialNumber = TextField(object, "serial_number");
  info.location = TextField(object, "location");
  return true;
}

HidOpenResult Connected(std::unique_ptr<StreamSocket> socket) {
  return {std::make_unique<EmulatedConnection>(std::move(socket)), {}};
}

}  // namespace

std::vector<EmulatedBackend::Listed> EmulatedBackend::ListInterfaces() const {
  std::vector<std::filesystem::path> descriptions;
  // With an error code, a directory that cannot be opened gives no entries instead of throwing,
  // and the list comes back empty.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    if (entry.path().extension() == ".json") descriptions.push_back(entry.path());
  }
  // The file system promises no order of entries; sorting by path keeps the listing order steady
  // from call to call.
  std::sort(descriptions.begin(), descriptions.end());
  std::vector<Listed> listed;
  for (const auto& description : descriptions) {
    Listed interface;
    if (!ReadDescription(description, interface.info, interface.tcpPort)) continue;
    auto socket = description;
    socket.replace_extension(".sock");
    if (std::filesystem::exists(socket, error)) interface.socket = std::move(socket);
    // Neither a socket nor a port: a device that is still starting or has gone.
    if (!interface.socket.empty() || interface.tcpPort) listed.push_back(std::move(interface));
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
    // The first description with this path decides the outcome: if it cannot be connected, a later
    // one with the same path is not tried.
    if (interface.info.path != path) continue;
    // The socket file first; the TCP port when there is no socket file or it cannot be used,
    // as on a system without UNIX sockets (wine has none).
    std::string failure;
    if (!interface.socket.empty()) {
      StreamConnectResult local = StreamSocket::ConnectUnix(interface.socket);
      if (local.socket) return Connected(std::move(local.socket));
      failure = std::move(local.failure);
    }
    if (interface.tcpPort) {
      StreamConnectResult loopback = StreamSocket::ConnectLoopback(*interface.tcpPort);
      if (loopback.socket) return Connected(std::move(loopback.socket));
      // When both ways fail, the reasons are joined with the socket file's first; without a socket
      // file the TCP reason stands alone.
      failure += (failure.empty() ? "" : "; ") + loopback.failure;
    }
    return {nullptr, failure};
  }
  return {nullptr, "no such device"};
}

}  // namespace tovikdfu
