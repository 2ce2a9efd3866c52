// Every command that lists the devices says so when the system cannot list them, instead of
// taking a broken system for one without devices.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "cli/device_commands.h"
#include "cli/exit_status.h"
#include "cli/operation_commands.h"
#include "cli/station_command.h"
#include "support/dongle_interface.h"
#include "support/packed_tool.h"
#include "transport/in_process_backend.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;

TEST(ListingFailure, EveryCommandThatListsSaysWhyItCannot) {
  const fs::path tool =
      fs::path(::testing::TempDir()) / ("listing-tool-" + std::to_string(::getpid()));
  PackageSettings settings;
  settings.vendorId = 0x1915;
  settings.productId = 0x520F;
  settings.language = 1;
  testing::WritePackedTool(tool, settings);
  InProcessBackend backend;
  // A device the listing would find if it worked.
  backend.AddInterface(testing::DongleInterface("&mi_02", "lf1", "Acme", "Dongle"));
  backend.FailListing("Failed to get HID device interface list");

  using Command = std::function<int(std::ostream& out, std::ostream& err)>;
  const auto operation = [&](DeviceOperation which) {
    return [&, which](std::ostream& out, std::ostream& err) {
      OperationRequest request;
      request.operation = which;
      request.package = tool;
      return RunDeviceOperation(request, backend, {}, out, err);
    };
  };
  const struct {
    std::string name;
    Command run;
  } commands[] = {
      {"list", [&](auto& out, auto& err) { return RunList(tool, backend, false, out, err); }},
      {"list", [&](auto& out, auto& err) { return RunList(tool, backend, true, out, err); }},
      {"versions", operation(DeviceOperation::kVersions)},
      {"upgrade", operation(DeviceOperation::kUpgrade)},
      {"station",
       [&](auto& out, auto& err) {
         StationRequest request;
         request.package = tool;
         return RunStation(request, backend, {}, out, err);
       }},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    std::ostringstream out, err;
    EXPECT_EQ(command.run(out, err), kExitFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "tovikdfu-cli " + command.name +
                             ": the system's HID devices cannot be listed: Failed to get HID "
                             "device interface list\n");
  }
  fs::remove(tool);
}

}  // namespace
}  // namespace tovikdfu::cli
