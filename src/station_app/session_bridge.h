#pragma once

#include <functional>
#include <string>

#include "station/station_session.h"
#include "station_app/daily_record.h"
#include "station_app/device_rows.h"
#include "station_app/posted_calls.h"

namespace tovikdfu::station_app {

// The session's calls come from its look thread and its devices' threads: each is handed to the
// rows on the interface thread with the moment it happened, and the caller goes on at once. A
// finished attempt is appended to the record on its device's thread first, so that what the
// window shows as ended is already on the disk. Why the devices cannot be listed goes to
// `showListingFailure`, on the interface thread as well.
class SessionBridge : public SessionObserver {
 public:
  using ListingFailureShow = std::function<void(const std::string& failure)>;

  SessionBridge(PostedCalls& calls, DeviceRows& rows, DailyRecord& record,
                ListingFailureShow showListingFailure)
      : calls_(calls),
        rows_(rows),
        record_(record),
        showListingFailure_(std::move(showListingFailure)) {}

  void ListingFailed(const std::string& failure) override;
  void DevicePlugged(int device, const DeviceEntry& entry) override;
  void DeviceUnplugged(int device) override;
  void DeviceQueued(int device, bool queued) override;
  void DeviceAdded(int device, const DeviceEntry& entry, bool identityAmbiguous) override;
  void DeviceLine(int device, const std::vector<StyledPiece>& line) override;
  void DeviceStep(int device, const std::string& step) override;
  void DeviceProgress(int device, int percent) override;
  void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) override;

 private:
  PostedCalls& calls_;
  DeviceRows& rows_;
  DailyRecord& record_;
  ListingFailureShow showListingFailure_;
};

}  // namespace tovikdfu::station_app
