#pragma once

#include <atomic>
#include <ostream>

#include "station/station_session.h"

namespace tovikdfu::cli {

// What `station` shows of its devices, on a terminal or not, and of its end.
class StationOutput : public SessionObserver {
 public:
  // After every device's run: the one summary line on `out`, and what could not be recorded.
  void End(const ResultCounts& counts, std::ostream& out, std::ostream& err);
  bool recordFailed() const { return recordFailures_ > 0; }

 protected:
  void NoteRecordWrite(RecordWrite write) {
    if (write == RecordWrite::kFailed) ++recordFailures_;
  }

 private:
  std::atomic<int> recordFailures_ = 0;
};

}  // namespace tovikdfu::cli
