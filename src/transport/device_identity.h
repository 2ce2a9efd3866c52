#pragma once

#include <string>

namespace tovikdfu {

// What tells one device apart from another across its restarts, when its path may change.
struct DeviceIdentity {
  std::string serialNumber;  // empty: the device has none
  std::string location;      // empty: unknown
  bool operator==(const DeviceIdentity&) const = default;
};

// Whether `candidate` may be the device known as `known`: the same location when that is
// known, and the same serial number when the device had one. Serial numbers alone do not tell
// devices apart (cheap dongles often share one), so a known location must match as well. When
// neither is known, any device may be it.
bool MayBeSameDevice(const DeviceIdentity& known, const DeviceIdentity& candidate);

}  // namespace tovikdfu
