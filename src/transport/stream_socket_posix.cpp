/*
 * Connects, sends, waits and receives over POSIX stream sockets, for UNIX socket files and the
 * loopback address alike. Both connect functions go through one helper and wrap its descriptor in
 * a StreamSocket, which closes it when destroyed. Errors come back as text taken from errno, and
 * calls on a connected stream that a signal interrupts are repeated, so callers do not see the
 * interruption.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "transport/monotonic_clock.h"
#include "transport/stream_socket.h"

namespace tovikdfu {
namespace {

// Connects a new socket of `family` to `address`; the descriptor, or -1 with errno set.
int ConnectedSocket(int family, const sockaddr* address, socklen_t size) {
  const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  if (::connect(socket, address, size) != 0) {
    // Closing may change errno, which the callers turn into the failure text, so the error of the
    // connect is kept across it.
    const int error = errno;
    ::close(socket);
    errno = error;
    return -1;
  }
  return socket;
}

}  // namespace

StreamConnectResult StreamSocket::ConnectUnix(const std::filesystem::path& file) {
  const std::string name = file.string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must leave room for its terminating zero, which the copy below includes; a longer one
  // is refused, not cut, as a cut name would mean another file.
  if (name.size() >= sizeof address.sun_path) return {nullptr, "socket path too long: " + name};
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int socket =
      ConnectedSocket(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (socket < 0) return {nullptr, "cannot connect to " + name + ": " + std::strerror(errno)};
  // The constructor is private, so std::make_unique cannot reach it.
  return {std::unique_ptr<StreamSocket>(new StreamSocket(socket)), {}};
}

StreamConnectResult StreamSocket::ConnectLoopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address go into the structure in network byte order.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int socket =
      ConnectedSocket(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (socket < 0) {
    return {nullptr,
            "cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno)};
  }
  // Reports are small and each waits for its answer: sent at once, not held back to be joined
  // with the next.
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return {std::unique_ptr<StreamSocket>(new StreamSocket(socket)), {}};
}

StreamSocket::~StreamSocket() {
  ::close(static_cast<int>(handle_));
}

// One send may take only part of the bytes, so the loop goes on from what was accepted: if 40 of
// 65 bytes went, the next call offers the last 25. After a failure some bytes may already be on
// their way, and the count is not reported. An empty span succeeds without a call.
bool StreamSocket::SendAll(std::span<const std::uint8_t> bytes, std::string& failure) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a peer that went away is a failed send, not a SIGPIPE for the whole program.
    const ssize_t n =
        ::send(static_cast<int>(handle_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::strerror(errno);
      return false;
    }
    // Without this exit a send that takes nothing would repeat forever.
    if (n == 0) {
      failure = "the device accepted no bytes";
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

StreamSocket::Wait StreamSocket::WaitReadable(int timeoutMs, std::string& failure) {
  // The deadline is fixed once, so that signals cannot stretch the wait. With a timeout of 500 and
  // a signal after 200 ms, the next poll gets about 300. A negative timeout counts as 0, whereas
  // poll itself would wait without limit.
  const std::int64_t deadline = MonotonicMilliseconds() + std::max(timeoutMs, 0);
  for (;;) {
    const auto left =
        static_cast<int>(std::max<std::int64_t>(deadline - MonotonicMilliseconds(), 0));
    pollfd readable{static_cast<int>(handle_), POLLIN, 0};
    const int ready = ::poll(&readable, 1, left);
    // A hang-up or socket error also makes poll return above 0, though only POLLIN is asked for;
    // the Receive that follows then tells which it is.
    if (ready > 0) return Wait::kReadable;
    if (ready == 0) return Wait::kTimedOut;
    if (errno == EINTR) continue;  // a signal is not the end of the wait
    failure = std::strerror(errno);
    return Wait::kFailed;
  }
}

std::ptrdiff_t StreamSocket::Receive(std::span<std::uint8_t> buffer, std::string& failure) {
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(handle_), buffer.data(), buffer.size(), 0);
    // This may be fewer bytes than the buffer holds or the peer sent at once, since a stream keeps
    // no message boundaries; putting reports together is up to the caller.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    failure = std::strerror(errno);
    return -1;
  }
}

}  // namespace tovikdfu
