// Every command that lists the devices says so when the system cannot list them, instead of
// taking a broken system for one without devices.

#include <gtest/gtest.h>

#include "cli/exit_status.h"
#include "support/dongle_interface.h"
#include "support/in_process_dongles.h"

namespace tovikdfu::cli {
namespace {

TEST(ListingFailure, EveryCommandThatListsSaysWhyItCannot) {
  testing::InProcessDongles dongles("listing");
  // A device the listing would find if it worked.
  dongles.backend.AddInterface(testing::DongleInterface("&mi_02", "lf1", "Acme", "Dongle"));
  dongles.backend.FailListing("Failed to get HID device interface list");

  const auto operation = [&](DeviceOperation which) {
    OperationRequest request;
    request.operation = which;
    request.package = dongles.tool;
    return dongles.Operation(request);
  };
  StationRequest station;
  station.package = dongles.tool;
  const struct {
    std::string name;
    testing::CommandOutput run;
  } commands[] = {
      {"list", dongles.List(false)},
      {"list", dongles.List(true)},
      {"versions", operation(DeviceOperation::kVersions)},
      {"upgrade", operation(DeviceOperation::kUpgrade)},
      {"station", dongles.Station(station)},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    EXPECT_EQ(command.run.status, kExitFailed);
    EXPECT_EQ(command.run.out, "");
    EXPECT_EQ(command.run.err, "tovikdfu-cli " + command.name +
                                   ": the system's HID devices cannot be listed: Failed to get HID "
                                   "device interface list\n");
  }
}

}  // namespace
}  // namespace tovikdfu::cli
