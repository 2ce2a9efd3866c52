#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "oplog/terminal_log.h"
#include "station/station_session.h"

namespace tovikdfu::testing {

// Keeps every device's lines and the devices whose runs began and ended, as a station's front
// end would, and expects each finished device to be in the record; `onLine` may request a stop.
// Threads: any device's thread.
class CollectingObserver : public SessionObserver {
 public:
  std::function<void(int, const std::string&)> onLine;

  void DeviceAdded(int, const DeviceEntry& entry, bool) override {
    const std::lock_guard lock(mutex_);
    added_.push_back(entry);
  }
  void DeviceLine(int device, const std::vector<StyledPiece>& line) override {
    const std::string text = TerminalText({false, line}, false);
    {
      const std::lock_guard lock(mutex_);
      lines_[device].push_back(text);
    }
    if (onLine) onLine(device, text);
  }
  void DeviceProgress(int, int) override {}
  void DeviceQueued(int device, bool queued) override {
    const std::lock_guard lock(mutex_);
    queued_[device] = queued;
  }
  void DeviceFinished(int device, const DeviceRunReport&, RecordWrite write) override {
    EXPECT_EQ(write, RecordWrite::kWritten) << "device " << device;
    const std::lock_guard lock(mutex_);
    finished_.push_back(device);
  }
  std::vector<std::string> Lines(int device) {
    const std::lock_guard lock(mutex_);
    return lines_[device];
  }
  std::size_t FinishedCount() {
    const std::lock_guard lock(mutex_);
    return finished_.size();
  }
  // Whether the device waits, queued behind a twin's run.
  bool Queued(int device) {
    const std::lock_guard lock(mutex_);
    return queued_[device];
  }
  // The devices whose runs have begun, in order.
  std::vector<DeviceEntry> Added() {
    const std::lock_guard lock(mutex_);
    return added_;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::vector<std::string>> lines_;
  std::vector<int> finished_;
  std::vector<DeviceEntry> added_;
  std::map<int, bool> queued_;
};

}  // namespace tovikdfu::testing
