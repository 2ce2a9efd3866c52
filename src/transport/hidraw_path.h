#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovikdfu {

// Linux names HID interfaces /dev/hidrawN, without the ids and interface marker that device
// filters and the device list look for in a Windows interface path. Each interface is therefore
// shown under a Windows-form path built from its ids, interface number and hidraw node:
//   \\?\hid#vid_046d&pid_c077&mi_02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}
// An interface number below 0 (unknown, as for kernel-made devices) leaves out the "&mi_NN"
// part and writes the node as an instance field instead, as Windows does for such interfaces:
//   \\?\hid#vid_1915&pid_520f#0&hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}
std::string WindowsFormPath(std::uint16_t vendorId, std::uint16_t productId, int interfaceNumber,
                            std::string_view hidrawDevice);

// The /dev/hidrawN device behind a path made by WindowsFormPath; nothing for any other text,
// so that no path of an outside origin can name another file.
std::optional<std::string> HidrawDeviceOf(std::string_view windowsFormPath);

}  // namespace tovikdfu
