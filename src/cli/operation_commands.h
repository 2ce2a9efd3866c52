#pragma once

#include <filesystem>
#include <ostream>
#include <stop_token>

#include "cli/terminal_host.h"
#include "transport/device_identity.h"
#include "transport/hid_backend.h"

namespace tovikdfu::cli {

enum class DeviceOperation { kVersions, kUpgrade };

struct OperationRequest {
  DeviceOperation operation = DeviceOperation::kVersions;
  std::filesystem::path package;  // empty: this program's own file
  int device = 0;                 // index in the device list
  // Instead of the index: the one device with this serial number and location (each empty when
  // not asked for).
  DeviceIdentity wanted;
  TerminalHost::Options terminal;
};

// `versions` and `upgrade`: the operation as the window's workers run it, its log on `out`.
// Exit status: 0 success, 1 failed (also when no device matches, or when the system's devices
// cannot be listed), 2 no such index or more than one device of the wanted identity, 3 package
// refused, 130 stopped.
int RunDeviceOperation(const OperationRequest& request, HidBackend& backend, std::stop_token stop,
                       std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
