#pragma once

#include <string>

#include "transport/device_list.h"

namespace tovikdfu {

// What tells one device apart from another across its restarts, when its path may change.
struct DeviceIdentity {
  std::string serialNumber;  // empty: the device has none
  std::string location;      // empty: unknown
};

DeviceIdentity IdentityOf(const DeviceEntry& entry);

// Whether `candidate` may be the device known as `known`: the same location when that is
// known, and the same serial number when the device had one. Serial numbers alone do not tell
// devices apart (cheap dongles often share one), so a known location must match as well. When
// neither is known, any device may be it.
bool MayBeSameDevice(const DeviceIdentity& known, const DeviceIdentity& candidate);

}  // namespace tovikdfu
