#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "oplog/log_renderer.h"
#include "oplog/ui_text.h"
#include "package/firmware_image.h"
#include "station/download_estimate.h"
#include "station/station_outcome.h"
#include "station/station_record.h"
#include "transport/device_list.h"

namespace tovikdfu::station_app {

// One device of the session as its row shows it.
struct DeviceRow {
  int device = 0;  // the session's number of the device
  QString location;
  QString serial;
  bool identityAmbiguous = false;  // as its last run began
  QString listedAs;  // as the dialog's device list shows it: manufacturer, product, path part
  std::optional<std::string> appBefore;  // as the last run read it
  bool present = true;
  bool running = false;
  // Asked for, but waiting until a run of a device that may be its twin has ended.
  bool queued = false;
  QString step;
  int percent = 0;
  DownloadEstimate download{0, {}};
  std::optional<DeviceResult> result;  // of the last run, once it has ended
  // A run since the device was last plugged in found it at the image's version, or put it there.
  bool currentSincePlugged = false;
  QString failedStep;
  bool notRecorded = false;
  std::vector<std::vector<StyledPiece>> lines;  // the last run's log, line by line

  // A stop ends its run, or takes it out of the queue.
  bool stoppable() const { return running || queued; }
};

// The session's devices, one row each, ordered by location as the hub numbers its ports (then
// serial number, then the order they appeared) so that a row stays beside its port. Rows stay when
// their device is unplugged, greyed, with their last result. Interface thread only; times are
// MonotonicMilliseconds'.
class DeviceRows : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kLocation,
    kSerial,
    kListedAs,
    kAppVersion,
    kStep,
    kProgress,
    kRate,
    kTimeLeft,
    kResult,
    kStop,
    kColumnCount
  };
  // The progress figure (int) of the progress column; the badge's colour (QColor, invalid for
  // none) of the result column.
  static constexpr int kPercentRole = Qt::UserRole;
  static constexpr int kBadgeColourRole = Qt::UserRole + 1;

  DeviceRows(const FirmwareImage& image, std::string downloadStep, const UiTexts& texts,
             QObject* parent = nullptr);

  void Plugged(int device, const DeviceEntry& entry);
  void Unplugged(int device);
  // `identityAmbiguous`: devices present share its serial number and none has a location.
  void RunBegun(int device, const DeviceEntry& entry, bool identityAmbiguous);
  // The device waits behind a run that may be its twin's, or waits no more.
  void Queued(int device, bool queued);
  void Line(int device, std::vector<StyledPiece> line);
  void Step(int device, const std::string& step, std::int64_t nowMs);
  void Progress(int device, int percent, std::int64_t nowMs);
  void Finished(int device, const DeviceRunReport& report, RecordWrite write, std::int64_t nowMs);
  // The rate and time left move with the clock: shown anew as of `nowMs`.
  void Tick(std::int64_t nowMs);

  // The row of `device`, -1 when it has none.
  int RowOf(int device) const;
  const DeviceRow& At(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // Finished attempts by result, over the session.
  const ResultCounts& Tally() const { return tally_; }
  int RunningCount() const;
  // Bytes per second of the downloads now running, together.
  double AggregateRate() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The colour of a result's badge: green passed, red failed, blue current, grey stopped,
  // purple unconfirmed.
  static QColor BadgeColour(DeviceResult result);

 signals:
  // A run of the device has begun: its log starts empty.
  void logCleared(int device);
  void lineAdded(int device, const std::vector<StyledPiece>& line);
  // A device's row began or ended a run, or anything the counters count changed.
  void countsChanged();

 private:
  int Insert(int device, const DeviceEntry& entry);
  void Changed(int row, int firstColumn, int lastColumn);
  QString AppVersionText(const DeviceRow& row) const;
  QString ResultText(const DeviceRow& row) const;

  const FirmwareImage& image_;
  std::string downloadStep_;
  const UiTexts& texts_;
  std::vector<DeviceRow> rows_;
  ResultCounts tally_;
  std::int64_t nowMs_ = 0;  // as of the last Tick or event
};

}  // namespace tovikdfu::station_app
