#pragma once

// Serves one HID interface over the emulated wire format: NAME.json beside a listening
// NAME.sock in a directory, 64-byte frames each way. The device's behaviour is a handler that
// answers each output report with zero or more input reports.

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "devsim/device_model.h"
#include "transport/hid_backend.h"

namespace tovikdfu::devsim {

// Answers one output report. A response that disconnects closes the connection and removes the
// interface's files at once, as an unplug does.
using FrameHandler = std::function<Response(const Report&)>;

class EmulatedInterface {
 public:
  // Writes NAME.json, listens on NAME.sock and serves connections, one at a time, on a thread
  // of its own. Throws std::system_error when the socket cannot be made.
  // `reportMicros` models the bus: every report, each way, takes that long.
  EmulatedInterface(std::filesystem::path directory, std::string name, HidInterfaceInfo info,
                    FrameHandler handler, int reportMicros = 0);
  // Closes the connection and removes both files, as a device that goes away.
  ~EmulatedInterface();
  EmulatedInterface(const EmulatedInterface&) = delete;
  EmulatedInterface& operator=(const EmulatedInterface&) = delete;

 private:
  void Serve();
  bool ServeConnection(int connection);  // false when asked to stop or unplugged
  void RemoveFiles();

  std::filesystem::path json_;
  std::filesystem::path socket_;
  FrameHandler handler_;
  int reportMicros_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a byte on wake_[1] tells the serving thread to stop
  std::thread thread_;
};

// The JSON object that describes an interface in the emulated wire format.
std::string DescribeInterface(const HidInterfaceInfo& info);

}  // namespace tovikdfu::devsim
