/*
 * Turns each call of the session into a function queued on PostedCalls, which later updates the
 * rows on the interface thread. The arguments are captured by value, since the caller's references
 * may be gone by the time the function runs. The functions also hold this object, so it and the
 * rows must outlive whatever is still queued.
 */
#include "station_app/session_bridge.h"

#include "transport/monotonic_clock.h"

namespace tovikdfu::station_app {

void SessionBridge::ListingFailed(const std::string& failure) {
  calls_.Post([this, failure] { showListingFailure_(failure); });
}

void SessionBridge::DevicePlugged(int device, const DeviceEntry& entry) {
  calls_.Post([this, device, entry] { rows_.Plugged(device, entry); });
}

void SessionBridge::DeviceUnplugged(int device) {
  calls_.Post([this, device] { rows_.Unplugged(device); });
}

void SessionBridge::DeviceQueued(int device, bool queued) {
  calls_.Post([this, device, queued] { rows_.Queued(device, queued); });
}

void SessionBridge::DeviceAdded(int device, const DeviceEntry& entry, bool identityAmbiguous) {
  calls_.Post([this, device, entry, identityAmbiguous] {
    rows_.RunBegun(device, entry, identityAmbiguous);
  });
}

void SessionBridge::DeviceLine(int device, const std::vector<StyledPiece>& line) {
  calls_.Post([this, device, line] { rows_.Line(device, line); });
}

void SessionBridge::DeviceStep(int device, const std::string& step) {
  // Read here rather than in the posted function, so that time spent waiting in the queue does not
  // count towards the device's rate and time left.
  const std::int64_t now = MonotonicMilliseconds();
  calls_.Post([this, device, step, now] { rows_.Step(device, step, now); });
}

void SessionBridge::DeviceProgress(int device, int percent) {
  const std::int64_t now = MonotonicMilliseconds();
  calls_.Post([this, device, percent, now] { rows_.Progress(device, percent, now); });
}

// The caller's own write result is left unnamed and unused; the rows get the one Append returns.
void SessionBridge::DeviceFinished(int device, const DeviceRunReport& report, RecordWrite) {
  // The session keeps no record of its own: the window's is kept by day.
  const RecordWrite write = record_.Append(report);
  const std::int64_t now = MonotonicMilliseconds();
  calls_.Post([this, device, report, write, now] { rows_.Finished(device, report, write, now); });
}

}  // namespace tovikdfu::station_app
