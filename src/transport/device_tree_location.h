#pragma once

#include <string>
#include <string_view>

#include "transport/device_tree.h"

namespace tovikdfu {

// Where the USB device behind a Windows HID interface is plugged in: the ports from its USB
// controller's root hub down to the device, as Windows writes them in the device's location
// paths, such as "USB(4)#USB(2)" (port 4 of the root hub, port 2 of the hub there). It stays the
// same when the device restarts, whatever interface path the system gives it then.
//
// The controller's own path in front ("PCIROOT(0)#PCI(1400)#USBROOT(0)#") is left out: with it
// every location would be some 45 characters that begin alike, and the station table, which cuts
// a long location at its end, would show the same text for every device. The ports alone tell
// apart the devices on one controller. Two devices at the same ports of two controllers get the
// same location, and if they share a serial number as well they are told apart no better than
// twins without a location are.
//
// `interfacePath` is the interface's device path as the system lists it,
// "\\?\HID#VID_1915&PID_520F&MI_00#7&2a1b3c&0&0000#{4d1e55b2-...}": between the prefix and the
// interface class it is the HID node's instance id with '#' for '\'. The USB device is that node's
// parent, or its grandparent when the parent is one interface (MI_xx) of a composite device. When
// the device's location paths name no ports, its location information ("Port_#0004.Hub_#0003")
// stands in. Empty when the HID node is not right under a USB device (a Bluetooth or a virtual
// device: higher up there may well be a USB device, but that is the radio or the hub carrying it,
// not the device itself), and when the tree does not say where the device is.
std::string UsbPortPathInDeviceTree(const DeviceTree& tree, std::string_view interfacePath);

}  // namespace tovikdfu
