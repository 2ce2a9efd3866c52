#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/operation_commands.h"
#include "cli/station_command.h"
#include "devsim/in_process_device.h"
#include "support/command_output.h"
#include "transport/in_process_backend.h"

namespace tovikdfu::testing {

// The companion program's commands over dongles inside this process: a packed stand-in tool,
// named after the test and this process, whose package selects interface 2 of vendor 1915's
// product 520F (filter &MI_02) and speaks English; the in-process backend the commands list;
// and the dongles plugged into it. The tool is removed at the end.
class InProcessDongles {
 public:
  explicit InProcessDongles(const std::string& name);
  ~InProcessDongles();
  InProcessDongles(const InProcessDongles&) = delete;
  InProcessDongles& operator=(const InProcessDongles&) = delete;

  // Plugs in an Acme dongle whose interface 2, at DongleNode(node), runs the device model with
  // `config`; `serial` and `location` are empty for none and unknown.
  void AddDevice(const std::string& node, std::string serial, std::string location,
                 devsim::DeviceConfig config = {});
  // Unplugs every dongle AddDevice plugged in.
  void RemoveDevices() { devices_.clear(); }

  // `list`, `versions` or `upgrade`, and `station` over the backend, as tovikdfu-cli runs them.
  CommandOutput List(bool json);
  CommandOutput Operation(const cli::OperationRequest& request);
  CommandOutput Station(const cli::StationRequest& request);

  const std::filesystem::path tool;
  InProcessBackend backend;

 private:
  // Destroyed first: they are plugged into the backend.
  std::vector<std::unique_ptr<devsim::InProcessDevice>> devices_;
};

}  // namespace tovikdfu::testing
