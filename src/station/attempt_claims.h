#pragma once

#include "transport/device_list.h"

namespace tovikdfu {

// Whether a device found present may be the device of a run still going, back from its restart
// (under a new path, perhaps), and so must not be started beside it. A device is known by its
// identity across its restarts; while a device without any (no serial number, no location)
// runs, every other device without one could be it. A device in a known place is never one
// whose place was unknown, nor the other way round.
bool RunningAttemptClaims(const DeviceEntry& attempted, const DeviceEntry& present);

}  // namespace tovikdfu
