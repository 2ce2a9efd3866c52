#pragma once

#include <filesystem>
#include <ostream>
#include <stop_token>

#include "cli/terminal_host.h"
#include "transport/hid_backend.h"

namespace tovikdfu::cli {

enum class DeviceOperation { kVersions, kUpgrade };

struct OperationRequest {
  DeviceOperation operation = DeviceOperation::kVersions;
  std::filesystem::path package;  // empty: this program's own file
  int device = 0;                 // index in the device list
  TerminalHost::Options terminal;
};

// `versions` and `upgrade`: the operation as the window's workers run it, its log on `out`.
// Exit status: 0 success, 1 failed, 2 no such device, 3 package refused, 130 stopped.
int RunDeviceOperation(const OperationRequest& request, HidBackend& backend, std::stop_token stop,
                       std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
