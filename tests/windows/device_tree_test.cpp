// The system's device tree as the USB location reads it. Wine knows no USB device and lacks much
// of the configuration manager: there every location must come out unknown, without a crash or a
// wait.

#include "transport/device_tree.h"

#include <gtest/gtest.h>

#include "transport/device_tree_location.h"

namespace tovikdfu {
namespace {

TEST(SystemDeviceTree, AnInterfaceNoDeviceProvidesHasNoLocation) {
  const char* const madeUp =
      R"(\\?\hid#vid_1915&pid_520f&mi_00#7&0badc0de&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  EXPECT_EQ(UsbPortPathInDeviceTree(SystemDeviceTree(), madeUp), "");
}

}  // namespace
}  // namespace tovikdfu
