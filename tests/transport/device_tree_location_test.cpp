/*
 * Checks how the USB port of a HID interface is found by climbing a device tree.
 * UsbPortPathInDeviceTree gets an interface path and a DeviceTree, which it can ask for a node's
 * parent and location properties; here a fake tree answers from a fixed list of nodes. The cases
 * cover where the climb has to stop, which property is used, and when the answer is empty. Nodes
 * above and below the right one carry places of their own, so stopping at the wrong node gives a
 * visibly different result.
 */
#include "transport/device_tree_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace tovikdfu {
namespace {

// One device of the tree, linked to the next one up by id. The parent may name a node that is not
// in the list; a climb then finds nothing there.
struct Node {
  std::string id;
  std::string parent;
  std::vector<std::string> locationPaths = {};
  std::vector<std::string> locationInformation = {};
};

// A device tree given node by node, which, as the system does, finds a node by its instance id
// in either ASCII case.
class FakeDeviceTree : public DeviceTree {
 public:
  explicit FakeDeviceTree(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}

  // An unknown id gives an empty text, so a climb ends where the listed nodes end.
  std::string ParentOf(const std::string& instanceId) const override {
    const Node* node = Find(instanceId);
    return node == nullptr ? std::string() : node->parent;
  }

  // An unknown node and a node without the property both answer with an empty list.
  std::vector<std::string> PropertyOf(const std::string& instanceId,
                                      Property property) const override {
    const Node* node = Find(instanceId);
    if (node == nullptr) return {};
    return property == Property::kLocationPaths ? node->locationPaths : node->locationInformation;
  }

 private:
  // Comparing with both end iterators makes ids of different length unequal, so an id does not
  // match a longer one that begins with it. The casts are needed because tolower is undefined for
  // negative char values.
  static bool SameId(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) ==
             std::tolower(static_cast<unsigned char>(y));
    });
  }

  const Node* Find(const std::string& instanceId) const {
    // The pointer returned refers into nodes_, which does not change after construction, so it
    // stays valid as long as the tree does.
    const auto found = std::find_if(nodes_.begin(), nodes_.end(),
                                    [&](const Node& node) { return SameId(node.id, instanceId); });
    return found == nodes_.end() ? nullptr : &*found;
  }

  std::vector<Node> nodes_;
};

// The system lists interface paths in lower case; the nodes above carry upper-case ids.
const std::string kInterfaceOfComposite =
    R"(\\?\hid#vid_1915&pid_520f&mi_00#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
// The instance id that belongs to the interface path above: without the leading "\\?\" and the
// closing "#{...}", and with each remaining "#" turned into "\". Only the letter case still
// differs, which SameId evens out.
const std::string kHidOfComposite = R"(HID\VID_1915&PID_520F&MI_00\7&2A1B3C4D&0&0000)";
const std::string kCompositeInterface = R"(USB\VID_1915&PID_520F&MI_00\6&1F2E3D4C&0&0000)";
const std::string kInterfaceOfSingle =
    R"(\\?\hid#vid_1915&pid_520f#7&5e6f7a8b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
const std::string kHidOfSingle = R"(HID\VID_1915&PID_520F\7&5E6F7A8B&0&0000)";
// The node whose place is wanted. The HID node of a single-interface device hangs right under it,
// that of a composite device one interface node further down.
const std::string kUsbDevice = R"(USB\VID_1915&PID_520F\SN0042)";
const std::string kHub = R"(USB\VID_05E3&PID_0610\5&3A4B5C6D&0&4)";
const std::string kRootHub = R"(USB\ROOT_HUB30\4&1B2C3D4E&0&0)";
const std::string kBluetoothService =
    R"(BTHLEDEVICE\{00001812-0000-1000-8000-00805F9B34FB}_DEV_D1C2B3A4F5E6\8&1)";
const std::string kBluetoothDevice = R"(BTHLE\DEV_D1C2B3A4F5E6\7&1)";
// The radio is a USB device itself, so its id looks like that of a wanted node; a climb from a
// Bluetooth device must not take it for one.
const std::string kBluetoothRadio = R"(USB\VID_8087&PID_0029\5&2)";

// The expected location is what follows "USBROOT(0)#", here "USB(4)#USB(2)": port 4 of the root
// hub, then port 2 of the hub behind it.
const std::string kDevicePath = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)#USB(2)";
// The same device described without a "USBROOT" element, so no port path can be taken from it.
const std::string kDevicePathAcpi = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS04)#USB(2)";

// The hub and the root hub above every USB device below, each with a place of its own, so that a
// walk that climbs too far gives their place instead.
std::vector<Node> WithHubs(std::vector<Node> nodes) {
  // Climbing one node too far would give "USB(4)" or "Port_#0004.Hub_#0001", neither of which any
  // case expects.
  nodes.push_back(
      {kHub, kRootHub, {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)"}, {"Port_#0004.Hub_#0001"}});
  nodes.push_back(
      {kRootHub, R"(PCI\VEN_8086&DEV_A36D\3&11583659&0&A0)", {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}});
  return nodes;
}

TEST(DeviceTreeLocation, PortsOfTheUsbDeviceAboveTheInterface) {
  // A composite device's interface node has location paths of its own, one element longer.
  const Node compositeInterface{kCompositeInterface, kUsbDevice, {kDevicePath + "#USBMI(0)"}};
  struct Case {
    const char* what;
    std::vector<Node> tree;
    std::string interfacePath;
    std::string location;
  };
  // The climb ends at the USB device even when that node says nothing of its place: the answer is
  // then empty and not the hub's. Location paths are tried in order until one runs through a root
  // hub, and the location information serves only when none does. The last case names a node that
  // is in the tree, so its empty answer comes from the form of the text alone.
  const Case cases[] = {
      {"an interface of a composite device",
       WithHubs({{kHidOfComposite, kCompositeInterface},
                 compositeInterface,
                 {kUsbDevice, kHub, {kDevicePath, kDevicePathAcpi}, {"Port_#0002.Hub_#0003"}}}),
       kInterfaceOfComposite, "USB(4)#USB(2)"},
      {"the one interface of a device, right under it",
       WithHubs({{kHidOfSingle, kUsbDevice}, {kUsbDevice, kHub, {kDevicePath}}}),
       kInterfaceOfSingle, "USB(4)#USB(2)"},
      {"a device on a root hub's port",
       {{kHidOfSingle, kUsbDevice},
        {kUsbDevice, kRootHub, {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"}}},
       kInterfaceOfSingle,
       "USB(3)"},
      {"the first location path that runs through a root hub",
       WithHubs({{kHidOfSingle, kUsbDevice}, {kUsbDevice, kHub, {kDevicePathAcpi, kDevicePath}}}),
       kInterfaceOfSingle, "USB(4)#USB(2)"},
      {"no location paths: the location information",
       WithHubs({{kHidOfSingle, kUsbDevice}, {kUsbDevice, kHub, {}, {"Port_#0002.Hub_#0003"}}}),
       kInterfaceOfSingle, "Port_#0002.Hub_#0003"},
      {"no location path through a root hub: the location information",
       WithHubs({{kHidOfSingle, kUsbDevice},
                 {kUsbDevice, kHub, {kDevicePathAcpi}, {"Port_#0002.Hub_#0003"}}}),
       kInterfaceOfSingle, "Port_#0002.Hub_#0003"},
      {"nothing said of where the device is",
       WithHubs({{kHidOfSingle, kUsbDevice}, {kUsbDevice, kHub}}), kInterfaceOfSingle, ""},
      {"a composite device's interface without its device above",
       {{kHidOfComposite, kCompositeInterface}, compositeInterface},
       kInterfaceOfComposite,
       ""},
      {"a virtual device: no USB node above",
       {{kHidOfSingle, R"(ROOT\VHF\0000)"}, {R"(ROOT\VHF\0000)", R"(HTREE\ROOT\0)"}},
       kInterfaceOfSingle,
       ""},
      {"a Bluetooth device: the USB radio above it is not where it is",
       {{kHidOfSingle, kBluetoothService},
        {kBluetoothService, kBluetoothDevice},
        {kBluetoothDevice, kBluetoothRadio},
        {kBluetoothRadio, kRootHub, {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(10)"}}},
       kInterfaceOfSingle,
       ""},
      {"an interface the tree does not have",
       WithHubs({{kHidOfSingle, kUsbDevice}, {kUsbDevice, kHub, {kDevicePath}}}),
       kInterfaceOfComposite, ""},
      {"not an interface path",
       WithHubs({{kHidOfSingle, kUsbDevice}, {kUsbDevice, kHub, {kDevicePath}}}),
       R"(hid#vid_1915&pid_520f#7&5e6f7a8b&0&0000)", ""},
  };
  for (const Case& c : cases) {
    // The temporary tree lives until the whole comparison is done, so the function may use it
    // throughout the call.
    EXPECT_EQ(UsbPortPathInDeviceTree(FakeDeviceTree(c.tree), c.interfacePath), c.location)
        << c.what;
  }
}

}  // namespace
}  // namespace tovikdfu
