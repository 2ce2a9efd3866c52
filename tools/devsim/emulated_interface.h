#pragma once

// Serves one HID interface over the emulated wire format: NAME.json beside a listening
// NAME.sock in a directory, and the same on a TCP port of 127.0.0.1 that the description names,
// 64-byte frames each way. The device's behaviour is a handler that answers each output report
// with zero or more input reports.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "devsim/device_model.h"
#include "devsim/owned_descriptor.h"
#include "transport/hid_backend.h"

namespace tovikdfu::devsim {

// Answers one output report. A response that disconnects closes the connection and removes the
// interface's files at once, as an unplug does.
using FrameHandler = std::function<Response(const Report&)>;

class EmulatedInterface {
 public:
  // Listens on NAME.sock and on a free TCP port of 127.0.0.1, writes NAME.json with that port
  // and serves connections, one at a time whichever way they come, on a thread of its own.
  // Throws std::system_error when a socket cannot be made.
  // `reportMicros` models the bus: every report, each way, takes that long.
  EmulatedInterface(std::filesystem::path directory, std::string name, HidInterfaceInfo info,
                    FrameHandler handler, int reportMicros = 0);
  // Closes the connection and both listeners and removes both files, as a device that goes away.
  ~EmulatedInterface();
  EmulatedInterface(const EmulatedInterface&) = delete;
  EmulatedInterface& operator=(const EmulatedInterface&) = delete;

 private:
  void Serve();
  bool ServeConnection(int connection);  // false when asked to stop or unplugged
  void RemoveFiles();
  void LeaveTheBus();  // an unplug while serving: the files removed, the listeners closed

  std::filesystem::path json_;
  std::filesystem::path socket_;
  FrameHandler handler_;
  int reportMicros_;
  OwnedDescriptor unixListener_;
  OwnedDescriptor tcpListener_;
  OwnedDescriptor wakeRead_;
  OwnedDescriptor wakeWrite_;  // a byte written here tells the serving thread to stop
  std::thread thread_;
};

// The JSON object that describes an interface in the emulated wire format, with the loopback
// TCP port it is served on when it has one.
std::string DescribeInterface(const HidInterfaceInfo& info,
                              std::optional<std::uint16_t> tcpPort = std::nullopt);

}  // namespace tovikdfu::devsim
