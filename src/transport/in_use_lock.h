#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovikdfu {

// The name of a device's in-use lock: the tail of its path from the first lower-case "h"
// followed by "i"/"I" and "d"/"D". Nothing when the path has no such tail.
std::optional<std::string> InUseLockName(std::string_view path);

// A system-wide object that exists while this process holds a device, so that other copies of
// the tool keep off it. The system releases it when the holder exits or dies: a named mutex on
// Windows, an abstract UNIX socket on every other system. The abstract namespace is Linux's
// own: another POSIX system would need a lock of its own here.
class InUseLock {
 public:
  // Takes the lock of `name`; nothing when another holder has it (or it cannot be made).
  static std::optional<InUseLock> Acquire(const std::string& name);

  InUseLock(InUseLock&& other) noexcept;
  InUseLock& operator=(InUseLock&& other) noexcept;
  InUseLock(const InUseLock&) = delete;
  InUseLock& operator=(const InUseLock&) = delete;
  ~InUseLock();

 private:
#ifdef _WIN32
  using Handle = void*;
  static constexpr Handle kNone = nullptr;
#else
  using Handle = int;
  static constexpr Handle kNone = -1;
#endif
  explicit InUseLock(Handle handle) : handle_(handle) {}
  void Release();

  Handle handle_ = kNone;
};

}  // namespace tovikdfu
