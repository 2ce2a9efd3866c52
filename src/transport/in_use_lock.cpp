/*
 * Keeps a device to one holder across processes by creating a system object under a name taken
 * from the device's path. The object's existence is the lock: Acquire does not wait, and succeeds
 * only when it could create the name itself. The returned InUseLock owns the handle, and closing
 * it frees the name.
 */
#include "transport/in_use_lock.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#endif

namespace tovikdfu {

std::optional<std::string> InUseLockName(std::string_view path) {
  for (std::size_t at = 0; at + 3 <= path.size(); ++at) {
    const bool i = path[at + 1] == 'i' || path[at + 1] == 'I';
    const bool d = path[at + 2] == 'd' || path[at + 2] == 'D';
    // "/dev/hidraw3" gives "hidraw3"; an upper-case "H" does not start a match.
    if (path[at] == 'h' && i && d) return std::string(path.substr(at));
  }
  return std::nullopt;
}

InUseLock::InUseLock(InUseLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

InUseLock& InUseLock::operator=(InUseLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up first, or its handle would be overwritten and its name stay
    // taken. The self-assignment test keeps this from closing the handle about to be moved.
    Release();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

InUseLock::~InUseLock() { Release(); }

#ifdef _WIN32

std::optional<InUseLock> InUseLock::Acquire(const std::string& name) {
  const HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) return std::nullopt;
  // Windows gives a valid handle even when the mutex exists already. It has to be closed, or it
  // would keep the name taken after the real holder is gone.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return std::nullopt;
  }
  return InUseLock(mutex);
}

void InUseLock::Release() {
  if (handle_ != kNone) CloseHandle(handle_);
  handle_ = kNone;
}

#else

namespace {

// An abstract socket name has room for 107 bytes; a longer tail keeps its start and gets the
// CRC-32 of the whole tail, so that different devices still get different names.
std::string AbstractName(const std::string& name) {
  constexpr std::size_t kRoom = sizeof(sockaddr_un::sun_path) - 1;
  if (name.size() <= kRoom) return name;
  char tag[16];
  const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(name.data()), name.size());
  std::snprintf(tag, sizeof tag, "#%08lx", static_cast<unsigned long>(crc));
  // The tag is "#" and eight hex digits, so a room of 107 keeps the first 98 bytes of the name.
  return name.substr(0, kRoom - std::strlen(tag)) + tag;
}

}  // namespace

std::optional<InUseLock> InUseLock::Acquire(const std::string& name) {
  const std::string abstract = AbstractName(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  address.sun_path[0] = '\0';  // the abstract namespace: no file, gone with the last holder
  std::memcpy(address.sun_path + 1, abstract.data(), abstract.size());
  // Close-on-exec keeps a started program from inheriting the socket and holding the name after
  // this process ends.
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return std::nullopt;
  // An abstract name is delimited by the length, not by a zero byte, so the unused rest of
  // sun_path must not be counted. For "hidraw3" that is the family field, the leading zero and 7
  // bytes.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size());
  // Binding is enough to hold the name; nothing listens on it. A name in use makes this fail.
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(socket);
    return std::nullopt;
  }
  return InUseLock(socket);
}

void InUseLock::Release() {
  if (handle_ != kNone) ::close(handle_);
  handle_ = kNone;
}

#endif

}  // namespace tovikdfu
