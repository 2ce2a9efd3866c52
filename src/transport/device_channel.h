#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "transport/failure_reason.h"
#include "transport/hid_backend.h"
#include "transport/in_use_lock.h"

namespace tovikdfu {

// The tool's one path to the device: at most one open interface, held exclusively against
// other copies of the tool, written in 64-byte reports and read with one overall time-out.
class DeviceChannel {
 public:
  // ReadChannel's result when a stop was requested while it waited.
  static constexpr int kReadStopped = -2;
  // How often a waiting read looks at its stop request, in milliseconds.
  static constexpr int kStopPollMs = 20;

  explicit DeviceChannel(HidBackend& backend) : backend_(backend) {}
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;
  ~DeviceChannel() { CloseChannel(); }

  // 1 when the device's in-use lock was free and is now held; the device is then open, or, if
  // opening failed, the first write or read fails. 0 when the path has no "hid" tail or another
  // holder has the device; an earlier device then stays open.
  int OpenChannel(const std::string& path);

  // 1 when all `length` bytes went out as reports of 64 data bytes (the last padded with
  // zeros), with at least one clock millisecond between reports; 0 otherwise.
  int WriteChannel(const std::uint8_t* data, int length);

  // 1 when `count` bytes had arrived within `timeoutMs` of the start (a last look at the deadline
  // takes what came in time however late the thread wakes), -1 when the time ran out or
  // no device is open, 0 for no buffer or a count below 1, kReadStopped within kStopPollMs of a
  // stop request. No lock is held once it returns.
  int ReadChannel(std::uint8_t* buffer, int count, int timeoutMs, std::stop_token stop = {});

  // Closes the device and releases its in-use lock.
  void CloseChannel();

  bool HasDevice() const { return currentDevice_ != nullptr; }

  // Why the last open, write or read failed, in the system's or the backend's words, for a
  // caller's record; empty when the last open succeeded and nothing has failed since, or when
  // the backend cannot say. The channel's own answers are unchanged by it.
  std::string LastError() const { return lastError_.Get(); }

 private:
  HidBackend& backend_;
  std::unique_ptr<HidConnection> currentDevice_;
  std::optional<InUseLock> inUseLock_;
  std::mutex writeLock_;  // one output report at a time
  std::mutex readLock_;   // one input read at a time
  FailureReason lastError_;
};

}  // namespace tovikdfu
