#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "transport/device_list.h"

namespace tovikdfu {

// A device as whoever asks knows it.
struct KnownDevice {
  std::string path;  // where it was last listed; empty when known from elsewhere, not listed
  DeviceIdentity identity;
  // Listed at the asker's last look and at every look since it was first listed there. A device
  // that has left the bus (unplugged, or restarting) is no longer proven by its path: hidraw
  // hands a freed node to the next device plugged in.
  bool present = false;
};

// Adds `device` to `known`, unless it is known already: at the same path with the same identity
// it is the same device, present when either says so. Whoever knows devices from several looks
// and lists gathers them here, so that no device counts as its own twin.
void AddKnown(std::vector<KnownDevice>& known, const KnownDevice& device);

// Which known device one listed interface is.
struct Resolution {
  enum class Kind {
    kKnown,      // certainly the known device `known`
    kNew,        // certainly none of the known devices
    kUncertain,  // may be one of `candidates`, or a device not known before
  };
  Kind kind = Kind::kNew;
  std::size_t known = 0;
  std::vector<std::size_t> candidates;
  bool operator==(const Resolution&) const = default;
};

// Decides, for every entry of `listing` in order, which of `known` it is. A device still listed
// at its own path is that device. An interface under a path of its own is a known device that
// has left the bus only when its identity (serial number and location, compared exactly) proves
// it: exactly one known device has that identity and no other interface of the listing shares
// it. Twins (devices that share a serial number and have no location, or have neither) that are
// known or listed together prove nothing, so an interface that may be one of them is uncertain.
// No known device is given to two interfaces.
std::vector<Resolution> ResolveListing(const std::vector<KnownDevice>& known,
                                       const std::vector<DeviceEntry>& listing);

// ApplyListing's `awaited` when no device's return is waited for.
inline constexpr std::size_t kNoneAwaited = static_cast<std::size_t>(-1);

// The known devices after a look that gave `resolutions` for `listing`: devices resolved as
// known are present under their listed path, the others absent; new and uncertain interfaces
// are added at the end as present devices of their own, in listing order. An interface that is
// or may be `awaited` (a device whose return is waited for) is neither bound to it nor added.
void ApplyListing(std::vector<KnownDevice>& known, const std::vector<DeviceEntry>& listing,
                  const std::vector<Resolution>& resolutions, std::size_t awaited = kNoneAwaited);

}  // namespace tovikdfu
