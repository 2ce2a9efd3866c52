#pragma once

#include <string>
#include <vector>

namespace tovikdfu {

// The few questions asked of Windows' device tree to learn where a HID interface's USB device is
// plugged in, kept apart so that the walk through the tree can be tried on a made-up one. A node
// is named by its device instance id, such as "USB\VID_1915&PID_520F\SN0042"; the system
// compares instance ids without regard to ASCII case.
class DeviceTree {
 public:
  enum class Property {
    kLocationPaths,        // the paths from the system's root to the node, "PCIROOT(0)#...#USB(2)"
    kLocationInformation,  // the bus driver's own words for the place, "Port_#0002.Hub_#0003"
  };

  virtual ~DeviceTree() = default;

  // The instance id of the node's parent; empty for the root and for a node the tree lacks.
  virtual std::string ParentOf(const std::string& instanceId) const = 0;
  // The node's property, one text per string of a multi-string; empty when the node or the
  // property is missing.
  virtual std::vector<std::string> PropertyOf(const std::string& instanceId,
                                              Property property) const = 0;
};

#ifdef _WIN32
// The running system's device tree, read through the configuration manager (cfgmgr32).
const DeviceTree& SystemDeviceTree();
#endif

}  // namespace tovikdfu
