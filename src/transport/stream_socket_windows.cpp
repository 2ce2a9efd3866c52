// winsock2.h must come before windows.h, or windows.h brings in the old winsock.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#if __has_include(<afunix.h>)
#include <afunix.h>
#endif
// clang-format on

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>

#include "transport/stream_socket.h"
#include "package/utf8_path.h"

namespace tovikdfu {
namespace {

// The system's words for a winsock error code, without the line break it ends with.
std::string SystemText(int code) {
  char text[512] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason.empty() ? "winsock error " + std::to_string(code) : reason;
}

// Winsock has to be started once in a process before its first socket. It is never stopped:
// sockets may stay open until the process ends.
int WinsockStartError() {
  static const int error = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return error;
}

// A new socket of `family` connected to `address`, or INVALID_SOCKET with the winsock error in
// `error`. Not inherited by child processes, which must not keep a device's connection open.
SOCKET ConnectedSocket(int family, const sockaddr* address, int size, int& error) {
  error = WinsockStartError();
  if (error != 0) return INVALID_SOCKET;
  const SOCKET socket = WSASocketW(family, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    error = WSAGetLastError();
    return INVALID_SOCKET;
  }
  if (::connect(socket, address, size) == SOCKET_ERROR) {
    error = WSAGetLastError();
    closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

SOCKET Native(std::intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

}  // namespace

StreamConnectResult StreamSocket::ConnectUnix(const std::filesystem::path& file) {
#if __has_include(<afunix.h>)
  std::string name;
  try {
    name = file.string();
  } catch (const std::system_error&) {
    return {nullptr, "cannot connect to a socket whose path this system's code page cannot spell"};
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) return {nullptr, "socket path too long: " + name};
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  int error = 0;
  const SOCKET socket = ConnectedSocket(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                        static_cast<int>(sizeof address), error);
  // Where the system has no UNIX sockets (WSAEAFNOSUPPORT), this is the reason given, and the
  // caller goes on to the TCP port.
  if (socket == INVALID_SOCKET)
    return {nullptr, "cannot connect to " + name + ": " + SystemText(error)};
  return {std::unique_ptr<StreamSocket>(new StreamSocket(static_cast<std::intptr_t>(socket))), {}};
#else
  return {nullptr, "cannot connect to " + PathText(file) + ": this system has no UNIX sockets"};
#endif
}

StreamConnectResult StreamSocket::ConnectLoopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  const SOCKET socket = ConnectedSocket(AF_INET, reinterpret_cast<const sockaddr*>(&address),
                                        static_cast<int>(sizeof address), error);
  if (socket == INVALID_SOCKET) {
    return {nullptr,
            "cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + SystemText(error)};
  }
  // Reports are small and each waits for its answer: sent at once, not held back to be joined
  // with the next.
  const BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return {std::unique_ptr<StreamSocket>(new StreamSocket(static_cast<std::intptr_t>(socket))), {}};
}

StreamSocket::~StreamSocket() {
  closesocket(Native(handle_));
}

bool StreamSocket::SendAll(std::span<const std::uint8_t> bytes, std::string& failure) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, INT_MAX));
    const int n =
        send(Native(handle_), reinterpret_cast<const char*>(bytes.data() + sent), chunk, 0);
    if (n == SOCKET_ERROR) {
      failure = SystemText(WSAGetLastError());
      return false;
    }
    if (n == 0) {
      failure = "the device accepted no bytes";
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

StreamSocket::Wait StreamSocket::WaitReadable(int timeoutMs, std::string& failure) {
  WSAPOLLFD readable{Native(handle_), POLLRDNORM, 0};
  const int ready = WSAPoll(&readable, 1, std::max(timeoutMs, 0));
  if (ready == SOCKET_ERROR) {
    failure = SystemText(WSAGetLastError());
    return Wait::kFailed;
  }
  return ready > 0 ? Wait::kReadable : Wait::kTimedOut;
}

std::ptrdiff_t StreamSocket::Receive(std::span<std::uint8_t> buffer, std::string& failure) {
  const int room = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int n = recv(Native(handle_), reinterpret_cast<char*>(buffer.data()), room, 0);
  if (n == SOCKET_ERROR) {
    failure = SystemText(WSAGetLastError());
    return -1;
  }
  return n;
}

}  // namespace tovikdfu
