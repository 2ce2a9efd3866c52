#pragma once

// What a watching station tells of its attempts, kept as the campaign checks them: every
// finished attempt with the lines it was given, and the pluggings seen.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "oplog/terminal_log.h"
#include "station/station_session.h"

namespace tovikdfu::reliability {

struct Attempt {
  DeviceRunReport report;
  std::vector<std::string> lines;  // the lines the observer was given for this attempt
};

// Threads: the device runs' and the watch's; `onLine` is called on the run's thread, which
// waits meanwhile, with the path the run was given.
class AttemptCollector : public SessionObserver {
 public:
  std::function<void(const std::string& path, const std::string& line)> onLine;

  void DevicePlugged(int, const DeviceEntry&) override {
    const std::lock_guard lock(mutex_);
    ++pluggings_;
    changed_.notify_all();
  }
  void DeviceAdded(int device, const DeviceEntry& entry, bool) override {
    const std::lock_guard lock(mutex_);
    ++begun_;
    lines_[device].clear();  // a new attempt of the device
    paths_[device] = entry.path;
  }
  void DeviceLine(int device, const std::vector<StyledPiece>& line) override {
    const std::string text = TerminalText({false, line}, false);
    std::string path;
    {
      const std::lock_guard lock(mutex_);
      lines_[device].push_back(text);
      path = paths_[device];
    }
    if (onLine) onLine(path, text);
  }
  void DeviceProgress(int, int) override {}
  void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) override {
    EXPECT_EQ(write, RecordWrite::kWritten) << report.device.path;
    const std::lock_guard lock(mutex_);
    attempts_.push_back({report, lines_[device]});
    changed_.notify_all();
  }

  // Whether the station has seen `count` pluggings (those of the round's start) by `deadline`.
  bool WaitForPluggings(int count, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return pluggings_ >= count; });
  }
  // Whether `count` attempts have ended by `deadline`.
  bool WaitForAttempts(std::size_t count, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return attempts_.size() >= count; });
  }
  // Whether every attempt begun so far has ended by `deadline`.
  bool WaitForEveryAttemptEnded(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return attempts_.size() >= begun_; });
  }
  std::vector<Attempt> Attempts() {
    const std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int pluggings_ = 0;
  std::size_t begun_ = 0;
  std::map<int, std::vector<std::string>> lines_;
  std::map<int, std::string> paths_;
  std::vector<Attempt> attempts_;
};

}  // namespace tovikdfu::reliability
