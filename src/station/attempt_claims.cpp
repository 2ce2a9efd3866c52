#include "station/attempt_claims.h"

namespace tovikdfu {
namespace {

bool HasIdentity(const DeviceEntry& device) {
  return !device.identity.serialNumber.empty() || !device.identity.location.empty();
}

}  // namespace

bool RunningAttemptClaims(const DeviceEntry& attempted, const DeviceEntry& present) {
  // Whether a device's location is known depends on where it is plugged in, not on its restart.
  if (attempted.identity.location.empty() != present.identity.location.empty()) return false;
  if (HasIdentity(attempted)) return MayBeSameDevice(attempted.identity, present.identity);
  return !HasIdentity(present) || present.path == attempted.path;
}

}  // namespace tovikdfu
