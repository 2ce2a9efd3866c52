#pragma once

#include <mutex>
#include <ostream>
#include <set>

#include "cli/exit_status.h"
#include "station/station_session.h"

namespace tovikdfu::cli {

// What `station` shows of its devices, on a terminal or not, and of its end. Every finished
// attempt is counted here, by its result and by its device.
class StationOutput : public SessionObserver {
 public:
  // After every device's run: the one summary line on `out` and what could not be recorded.
  // Returns the exit status the attempts call for.
  ExitStatus End(std::ostream& out, std::ostream& err);

 protected:
  // Each output's DeviceFinished counts its attempt here.
  void NoteFinished(int device, DeviceResult result, RecordWrite write);

 private:
  std::mutex mutex_;       // guards everything below: attempts end on their devices' threads
  std::set<int> devices_;  // the session's numbers of the devices that had an attempt
  ResultCounts attempts_;
  int recordFailures_ = 0;
};

}  // namespace tovikdfu::cli
