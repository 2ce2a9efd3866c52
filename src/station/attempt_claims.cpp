#include "station/attempt_claims.h"

namespace tovikdfu {
namespace {

bool HasIdentity(const DeviceEntry& device) {
  return !device.identity.serialNumber.empty() || !device.identity.location.empty();
}

}  // namespace

bool RunningAttemptClaims(const DeviceEntry& attempted, const DeviceEntry& present) {
  if (HasIdentity(attempted)) return MayBeSameDevice(attempted.identity, present.identity);
  return !HasIdentity(present) || present.path == attempted.path;
}

}  // namespace tovikdfu
