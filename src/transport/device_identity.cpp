/*
 * Compares field by field: a field empty in `known` is skipped, one empty only in `candidate` is a
 * mismatch.
 */
#include "transport/device_identity.h"

namespace tovikdfu {

bool MayBeSameDevice(const DeviceIdentity& known, const DeviceIdentity& candidate) {
  if (!known.location.empty() && candidate.location != known.location) return false;
  if (!known.serialNumber.empty() && candidate.serialNumber != known.serialNumber) return false;
  return true;
}

}  // namespace tovikdfu
