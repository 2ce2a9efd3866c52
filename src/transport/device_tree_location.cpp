#include "transport/device_tree_location.h"

#include <algorithm>

namespace tovikdfu {
namespace {

constexpr std::string_view kInterfacePathPrefix = R"(\\?\)";
constexpr std::string_view kRootHub = "USBROOT(";
constexpr std::string_view kElementEnd = ")#";

// The instance id of the node that provides the interface at `path`, in the path's lower case,
// which the system matches all the same; empty when the path is not an interface path.
std::string InstanceIdOfInterface(std::string_view path) {
  if (!path.starts_with(kInterfacePathPrefix)) return {};
  path.remove_prefix(kInterfacePathPrefix.size());
  const std::size_t interfaceClass = path.rfind("#{");
  if (interfaceClass == std::string_view::npos || interfaceClass == 0) return {};
  std::string id(path.substr(0, interfaceClass));
  std::replace(id.begin(), id.end(), '#', '\\');
  return id;
}

enum class UsbNode { kNone, kDevice, kCompositeInterface };

// Whether the node is a USB device or one interface of a composite USB device, whose device id
// (the part before the instance's own) names the interface: "USB\VID_1915&PID_520F&MI_00\6&...".
// The USB bus driver writes these parts in upper case.
UsbNode UsbNodeKind(std::string_view instanceId) {
  if (!instanceId.starts_with("USB\\")) return UsbNode::kNone;
  const std::string_view deviceId = instanceId.substr(0, instanceId.find('\\', 4));
  return deviceId.find("&MI_") == std::string_view::npos ? UsbNode::kDevice
                                                         : UsbNode::kCompositeInterface;
}

// The ports after the root hub in one location path: "USB(4)#USB(2)" of
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)"; empty when it names no root hub or no port.
std::string PortsBelowRootHub(std::string_view locationPath) {
  const std::size_t rootHub = locationPath.find(kRootHub);
  if (rootHub == std::string_view::npos) return {};
  const std::size_t rootHubEnd = locationPath.find(kElementEnd, rootHub);
  if (rootHubEnd == std::string_view::npos) return {};
  return std::string(locationPath.substr(rootHubEnd + kElementEnd.size()));
}

std::string PlaceOfUsbDevice(const DeviceTree& tree, const std::string& device) {
  // A device has location paths along each bus description the firmware offers (PCI, ACPI); the
  // first that runs through a root hub gives the ports.
  for (const std::string& path : tree.PropertyOf(device, DeviceTree::Property::kLocationPaths)) {
    if (std::string ports = PortsBelowRootHub(path); !ports.empty()) return ports;
  }
  const std::vector<std::string> information =
      tree.PropertyOf(device, DeviceTree::Property::kLocationInformation);
  return information.empty() ? std::string() : information.front();
}

}  // namespace

std::string UsbPortPathInDeviceTree(const DeviceTree& tree, std::string_view interfacePath) {
  const std::string hidNode = InstanceIdOfInterface(interfacePath);
  if (hidNode.empty()) return {};
  std::string device = tree.ParentOf(hidNode);
  if (UsbNodeKind(device) == UsbNode::kCompositeInterface) device = tree.ParentOf(device);
  if (UsbNodeKind(device) != UsbNode::kDevice) return {};
  return PlaceOfUsbDevice(tree, device);
}

}  // namespace tovikdfu
