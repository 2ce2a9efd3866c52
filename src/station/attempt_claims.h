#pragma once

#include "transport/device_list.h"

namespace tovikdfu {

// Whether a device the watch finds present belongs to an earlier attempt, and so must not be
// started again. A device is known by its identity across its restarts; one without any (no
// serial number, no location) only by its path, which a restart may change.

// While the attempt runs: its device may be off the bus or back under a new path, so a device
// of the same identity is taken for it, and while a device without any identity runs every
// other device without one could be it coming back.
bool RunningAttemptClaims(const DeviceEntry& attempted, const DeviceEntry& present);

// After the attempt: its device is still plugged in (not yet unplugged and plugged back).
bool FinishedAttemptClaims(const DeviceEntry& attempted, const DeviceEntry& present);

}  // namespace tovikdfu
