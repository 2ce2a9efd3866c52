#pragma once

// A connected byte stream to another process on this machine, through a UNIX socket file or a
// TCP port on 127.0.0.1: the wire of the emulated interfaces. Each system has its own half of
// this (POSIX sockets; winsock on Windows), so that the emulated backend itself is written once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace tovikdfu {

class StreamSocket;

// What connecting gives: the socket, or nothing and why.
struct StreamConnectResult {
  std::unique_ptr<StreamSocket> socket;
  std::string failure;  // "cannot connect to WHERE: REASON" when there is no socket
};

// One connected stream; destroying it closes it. A send and a receive may run at the same time
// on two threads.
class StreamSocket {
 public:
  // What waiting for input found.
  enum class Wait { kReadable, kTimedOut, kFailed };

  // Connects to the UNIX stream socket `file`. Fails where the system has no UNIX sockets.
  static StreamConnectResult ConnectUnix(const std::filesystem::path& file);
  // Connects to `port` on 127.0.0.1, never another address: the peer serves this machine only.
  static StreamConnectResult ConnectLoopback(std::uint16_t port);

  ~StreamSocket();
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  // Sends all of `bytes`; false, and why in `failure`, when the stream broke on the way.
  bool SendAll(std::span<const std::uint8_t> bytes, std::string& failure);
  // Waits at most `timeoutMs` (0: only looks) until bytes, or the peer's close, can be received.
  Wait WaitReadable(int timeoutMs, std::string& failure);
  // Takes what has arrived, at most `buffer.size()` bytes: the count, 0 when the peer has
  // closed the stream, -1 (why in `failure`) on an error.
  std::ptrdiff_t Receive(std::span<std::uint8_t> buffer, std::string& failure);

 private:
  // The system's socket: a file descriptor, or a winsock SOCKET, which is as wide as a pointer.
  explicit StreamSocket(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;
};

}  // namespace tovikdfu
