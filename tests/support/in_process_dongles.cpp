/*
 * Runs the command functions against simulated dongles in the test's own process and captures
 * their output. The constructor writes the packed tool whose settings select the interface,
 * AddDevice attaches devices to the shared backend, and each command method then works on whatever
 * is plugged in at that moment. Only List is handed the tool's path here; Operation and Station go
 * by their request.
 */
#include "support/in_process_dongles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/device_commands.h"
#include "support/dongle_interface.h"
#include "support/packed_tool.h"

namespace tovikdfu::testing {

// The process id keeps test processes running side by side from overwriting or removing each
// other's tool. Within one process, fixtures alive together need different names.
InProcessDongles::InProcessDongles(const std::string& name)
    : tool(std::filesystem::path(::testing::TempDir()) /
           (name + "-tool-" + std::to_string(::getpid()))) {
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.filter = "&MI_02";
  settings.language = 1;
  WritePackedTool(tool, settings);
}

InProcessDongles::~InProcessDongles() {
  std::filesystem::remove(tool);
}

void InProcessDongles::AddDevice(const std::string& node, std::string serial, std::string location,
                                 devsim::DeviceConfig config) {
  HidInterfaceInfo info = DongleInterface("&mi_02", node, "Acme", "Dongle");
  info.serialNumber = std::move(serial);
  info.location = std::move(location);
  devices_.push_back(std::make_unique<devsim::InProcessDevice>(backend, info, std::move(config)));
}

CommandOutput InProcessDongles::List(bool json) {
  return RunCommand([&](std::ostream& out, std::ostream& err) {
    return cli::RunList(tool, backend, json, out, err);
  });
}

CommandOutput InProcessDongles::Operation(const cli::OperationRequest& request) {
  return RunCommand([&](std::ostream& out, std::ostream& err) {
    return cli::RunDeviceOperation(request, backend, {}, out, err);
  });
}

CommandOutput InProcessDongles::Station(const cli::StationRequest& request) {
  return RunCommand([&](std::ostream& out, std::ostream& err) {
    return cli::RunStation(request, backend, {}, out, err);
  });
}

}  // namespace tovikdfu::testing
