#pragma once

#include <QDate>
#include <QString>
#include <memory>
#include <mutex>

#include "station/station_record.h"

namespace tovikdfu::station_app {

// The station's record as one file per local day in `folder`, created when first needed. Each
// attempt goes to the file of the day it ended, so a shift that runs past midnight starts the
// next day's file with its first attempt after midnight; an attempt is never split.
// Threads: Append may be called from several device threads at once.
class DailyRecord {
 public:
  DailyRecord(QString folder, const FirmwareImage& image)
      : folder_(std::move(folder)), image_(image) {}

  RecordWrite Append(const DeviceRunReport& report);

 private:
  QString folder_;
  const FirmwareImage& image_;
  std::mutex mutex_;  // guards the day and its record
  QDate day_;
  std::unique_ptr<StationRecord> file_;
};

}  // namespace tovikdfu::station_app
