#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovikdfu {

// Where the USB device behind a hidraw node is plugged in: its port path, such as "1-1.4"
// (bus 1, port 1 of the root hub, port 4 of the hub there). It stays the same when the device
// restarts, even when the kernel gives it another hidraw node.
//
// Read from the sysfs tree at `sysfsRoot` (normally "/sys"): class/hidraw/<node>/device is the
// HID device, and the first directory above it that has `busnum` and `devpath` is its USB
// device. Empty when the node is unknown or has no USB device above it, as for a uhid device,
// which the kernel keeps under devices/virtual.
std::string UsbPortPathOfHidraw(const std::filesystem::path& sysfsRoot,
                                std::string_view hidrawDevice);

}  // namespace tovikdfu
