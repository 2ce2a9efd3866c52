#include "station_app/daily_record.h"

#include <QDateTime>
#include <QDir>
#include <chrono>
#include <system_error>

#include "app/qt_path.h"
#include "station_app/record_location.h"

namespace tovikdfu::station_app {

RecordWrite DailyRecord::Append(const DeviceRunReport& report) {
  const qint64 endedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(report.ended.time_since_epoch())
          .count();
  // Under the lock also because the C library's time zone state, which the local date reads,
  // is not guarded where ThreadSanitizer can see it.
  const std::lock_guard lock(mutex_);
  const QDate day = QDateTime::fromMSecsSinceEpoch(endedMs).date();
  if (file_ == nullptr || day != day_) {
    file_.reset();
    if (!QDir().mkpath(folder_)) return RecordWrite::kFailed;
    try {
      file_ = std::make_unique<StationRecord>(
          app::PathFromQString(QDir(folder_).filePath(RecordFileName(day))), image_);
    } catch (const std::system_error&) {
      return RecordWrite::kFailed;
    }
    day_ = day;
  }
  return file_->Append(report) ? RecordWrite::kWritten : RecordWrite::kFailed;
}

}  // namespace tovikdfu::station_app
