/*
 * Holds one table row per device number, sorted by where the device is plugged in, and turns the
 * events of device runs into cell texts, colours and change signals. Each event finds its row anew
 * by device number, because an insertion shifts the rows below it. Plugged and RunBegun create a
 * missing row, while the other events ignore an unknown device. The code reads no clock: callers
 * pass the time in, nowMs_ keeps the last one, and rates and times left are worked out from it
 * when a view asks.
 */
#include "station_app/device_rows.h"

#include <QBrush>
#include <algorithm>
#include <tuple>

#include "station_app/port_order.h"
#include "station_app/station_texts.h"

namespace tovikdfu::station_app {
namespace {

const QColor kUnpluggedText{150, 150, 150};
constexpr int kPathTailLength = 24;

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

// What tells rows apart on the hub: where they are plugged in; without a location or serial
// number, the end of the path, which tells paths apart better than their common start.
QString LocationText(const DeviceEntry& entry) {
  if (!entry.identity.location.empty() || !entry.identity.serialNumber.empty()) {
    // With a serial number but no location this is empty; the serial column then tells the rows
    // apart.
    return FromUtf8(entry.identity.location);
  }
  return FromUtf8(entry.path).right(kPathTailLength);
}

// A strict order for the sorted rows: port first, then serial number, then device number, which
// settles ties. Two rows with equal location and serial, devices 2 and 5, stand with 2 first.
// Nothing here changes these three fields after Insert, so rows never need sorting again.
bool Before(const DeviceRow& a, const DeviceRow& b) {
  const std::strong_ordering ports = ComparePortPaths(a.location, b.location);
  if (ports != 0) return ports < 0;
  return std::tie(a.serial, a.device) < std::tie(b.serial, b.device);
}

// A waiting row shows no badge: its last result is not what it is doing now.
std::optional<DeviceResult> ShownResult(const DeviceRow& row) {
  return row.queued ? std::nullopt : row.result;
}

}  // namespace

DeviceRows::DeviceRows(const FirmwareImage& image, std::string downloadStep, const UiTexts& texts,
                       QObject* parent)
    : QAbstractTableModel(parent),
      image_(image),
      downloadStep_(std::move(downloadStep)),
      texts_(texts) {}

QColor DeviceRows::BadgeColour(DeviceResult result) {
  switch (result) {
    case DeviceResult::kSuccess:
      return {30, 150, 60};
    case DeviceResult::kFailed:
      return {210, 40, 40};
    case DeviceResult::kCurrent:
      return {30, 100, 220};
    case DeviceResult::kStopped:
      return {120, 120, 120};
    case DeviceResult::kUnconfirmed:
      return {150, 50, 170};
  }
  // Reached only by a value outside the enumerators; the colour is then invalid.
  return {};
}

// Searches by number, since row order is not device order. The result holds only until the next
// Insert; -1 means no row.
int DeviceRows::RowOf(int device) const {
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [device](const DeviceRow& row) { return row.device == device; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// Builds the whole row first, because its sorted place depends on its location and serial.
// Inserted at index 1 of three rows, it moves the old rows 1 and 2 to 2 and 3.
int DeviceRows::Insert(int device, const DeviceEntry& entry) {
  DeviceRow row;
  row.device = device;
  row.location = LocationText(entry);
  row.serial = FromUtf8(entry.identity.serialNumber);
  row.listedAs = FromUtf8(entry.displayText);
  row.download = DownloadEstimate(image_.codeSize, downloadStep_);
  const auto place = std::upper_bound(rows_.begin(), rows_.end(), row, Before);
  const int index = static_cast<int>(place - rows_.begin());
  // Qt needs the change to rows_ bracketed by these two calls, so that views and their stored
  // indexes shift with it. Both indexes are the same because one row is added.
  beginInsertRows({}, index, index);
  rows_.insert(place, std::move(row));
  endInsertRows();
  return index;
}

void DeviceRows::Changed(int row, int firstColumn, int lastColumn) {
  // Without a list of roles the signal covers all of them, so badge, percentage and text colour
  // are refreshed along with the text.
  emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

void DeviceRows::Plugged(int device, const DeviceEntry& entry) {
  const int row = RowOf(device);
  if (row < 0) {
    Insert(device, entry);
    return;
  }
  // A known device keeps its row, with the last result and log, until a new run begins.
  rows_[static_cast<std::size_t>(row)].present = true;
  Changed(row, 0, kColumnCount - 1);
}

// The row stays in the table, greyed by data(), so its result and log can still be read.
void DeviceRows::Unplugged(int device) {
  const int row = RowOf(device);
  if (row < 0) return;
  rows_[static_cast<std::size_t>(row)].present = false;
  // What comes back may be another dongle in the same port.
  rows_[static_cast<std::size_t>(row)].currentSincePlugged = false;
  Changed(row, 0, kColumnCount - 1);
}

void DeviceRows::RunBegun(int device, const DeviceEntry& entry, bool identityAmbiguous) {
  int row = RowOf(device);
  if (row < 0) row = Insert(device, entry);
  // Taken after the possible Insert, which could move the rows in memory and leave an earlier
  // reference dangling.
  DeviceRow& shown = rows_[static_cast<std::size_t>(row)];
  shown.present = true;
  shown.running = true;
  shown.queued = false;
  shown.identityAmbiguous = identityAmbiguous;
  shown.step.clear();
  shown.percent = 0;
  shown.download = DownloadEstimate(image_.codeSize, downloadStep_);
  shown.result.reset();
  shown.failedStep.clear();
  shown.notRecorded = false;
  shown.lines.clear();
  Changed(row, 0, kColumnCount - 1);
  // Sent after the lines are emptied, so a listener that reads the row back finds no old ones.
  emit logCleared(device);
  emit countsChanged();
}

void DeviceRows::Queued(int device, bool queued) {
  const int row = RowOf(device);
  if (row < 0) return;
  // The previous result is kept, only hidden while the device waits; it shows again if the device
  // leaves the queue without a run.
  rows_[static_cast<std::size_t>(row)].queued = queued;
  Changed(row, 0, kColumnCount - 1);
}

void DeviceRows::Line(int device, std::vector<StyledPiece> line) {
  const int row = RowOf(device);
  if (row < 0) return;
  rows_[static_cast<std::size_t>(row)].lines.push_back(std::move(line));
  // Passes on the stored line, since the parameter has been moved from. No column shows lines, so
  // no cell is reported as changed.
  emit lineAdded(device, rows_[static_cast<std::size_t>(row)].lines.back());
}

void DeviceRows::Step(int device, const std::string& step, std::int64_t nowMs) {
  const int row = RowOf(device);
  if (row < 0) return;
  DeviceRow& shown = rows_[static_cast<std::size_t>(row)];
  shown.step = FromUtf8(step);
  shown.download.StepShown(step, nowMs);
  // Set before Changed, as a view may call data() in answer to the signal and would otherwise get
  // a rate for the earlier time.
  nowMs_ = nowMs;
  Changed(row, kStep, kTimeLeft);
}

void DeviceRows::Progress(int device, int percent, std::int64_t nowMs) {
  const int row = RowOf(device);
  if (row < 0) return;
  DeviceRow& shown = rows_[static_cast<std::size_t>(row)];
  shown.percent = percent;
  shown.download.ProgressShown(percent, nowMs);
  nowMs_ = nowMs;
  // The step cell is left out, because a progress figure does not alter it.
  Changed(row, kProgress, kTimeLeft);
}

void DeviceRows::Finished(int device, const DeviceRunReport& report, RecordWrite write,
                          std::int64_t nowMs) {
  const int row = RowOf(device);
  if (row < 0) return;
  DeviceRow& shown = rows_[static_cast<std::size_t>(row)];
  shown.running = false;
  shown.download.Ended(nowMs);
  shown.result = report.result;
  // Either result means the device holds the image's version; this stands until Unplugged clears
  // it or another run ends.
  shown.currentSincePlugged =
      report.result == DeviceResult::kSuccess || report.result == DeviceResult::kCurrent;
  shown.failedStep = FromUtf8(report.failedStep);
  shown.notRecorded = write == RecordWrite::kFailed;
  if (report.versionsBefore) shown.appBefore = report.versionsBefore->app;
  // Counts runs, not devices: one that fails and then passes adds to both results.
  tally_.Add(report.result);
  nowMs_ = nowMs;
  Changed(row, 0, kColumnCount - 1);
  emit countsChanged();
}

// Keeps rate and time left moving between progress figures; only rows that are downloading are
// repainted.
void DeviceRows::Tick(std::int64_t nowMs) {
  nowMs_ = nowMs;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].download.downloading()) Changed(static_cast<int>(row), kRate, kTimeLeft);
  }
}

int DeviceRows::RunningCount() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const DeviceRow& row) { return row.running; }));
}

double DeviceRows::AggregateRate() const {
  double total = 0;
  for (const DeviceRow& row : rows_) {
    // Rows that are not downloading add nothing, whatever their own rate cell shows: two devices
    // at 10 KiB/s and one already done make 20 KiB/s.
    if (row.download.downloading()) total += row.download.Rate(nowMs_);
  }
  return total;
}

int DeviceRows::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceRows::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString DeviceRows::AppVersionText(const DeviceRow& row) const {
  if (!row.appBefore) return {};
  const QString before = FromUtf8(*row.appBefore);
  // Only a success adds the arrow and the image's version. RunBegun resets the result, so during a
  // new run the version read earlier stands alone.
  if (row.result != DeviceResult::kSuccess) return before;
  return before + QStringLiteral(" → ") + FromUtf8(FormatImageVersion(image_.header));
}

// What the device is doing now comes before its last result: running, then waiting, then the
// result. A failed step and a missing record are appended in that order, as "result: step, note".
QString DeviceRows::ResultText(const DeviceRow& row) const {
  if (row.running) return StationTextOf(texts_, StationText::kRunning);
  if (row.queued) return StationTextOf(texts_, StationText::kWaiting);
  if (!row.result) return {};
  QString text;
  switch (*row.result) {
    case DeviceResult::kSuccess:
      text = StationTextOf(texts_, StationText::kPassed);
      break;
    case DeviceResult::kFailed:
      text = StationTextOf(texts_, StationText::kFailed);
      break;
    case DeviceResult::kCurrent:
      text = StationTextOf(texts_, StationText::kCurrent);
      break;
    case DeviceResult::kStopped:
      text = StationTextOf(texts_, StationText::kStopped);
      break;
    case DeviceResult::kUnconfirmed:
      text = StationTextOf(texts_, StationText::kUnconfirmed);
      break;
  }
  if (!row.failedStep.isEmpty()) text += QStringLiteral(": ") + row.failedStep;
  if (row.notRecorded)
    text += QStringLiteral(", ") + StationTextOf(texts_, StationText::kNotRecorded);
  return text;
}

QVariant DeviceRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DeviceRow& row = At(index.row());
  // An empty value lets the view use its normal text colour.
  if (role == Qt::ForegroundRole) return row.present ? QVariant() : QBrush(kUnpluggedText);
  // The bare number, for whatever draws the progress cell; the display role gives the same figure
  // as text.
  if (role == kPercentRole && index.column() == kProgress) return row.percent;
  if (role == kBadgeColourRole && index.column() == kResult) {
    const std::optional<DeviceResult> result = ShownResult(row);
    return result ? BadgeColour(*result) : QColor();
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kLocation:
      return row.location;
    case kSerial:
      return row.identityAmbiguous
                 ? row.serial + QStringLiteral(" (") +
                       StationTextOf(texts_, StationText::kIdentityAmbiguous) + QStringLiteral(")")
                 : row.serial;
    case kListedAs:
      return row.listedAs;
    case kAppVersion:
      return AppVersionText(row);
    case kStep:
      return row.step;
    case kProgress:
      return QStringLiteral("%1%").arg(row.percent);
    case kRate: {
      const double rate = row.download.Rate(nowMs_);
      // Blank instead of a zero rate.
      return rate > 0 ? FromUtf8(RateText(rate)) : QString();
    }
    case kTimeLeft: {
      const std::optional<double> left = row.download.SecondsLeft(nowMs_);
      // Tests for a value, not for zero, so an estimate of 0 seconds is still shown.
      return left ? FromUtf8(TimeLeftText(*left)) : QString();
    }
    case kResult:
      return ResultText(row);
    default:
      return {};
  }
}

QVariant DeviceRows::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers get an empty value, which replaces Qt's default row numbers.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kLocation:
      return StationTextOf(texts_, StationText::kLocation);
    case kSerial:
      return StationTextOf(texts_, StationText::kSerialNumber);
    case kListedAs:
      return ToolText(texts_, kTextUsbDevice);
    case kAppVersion:
      return StationTextOf(texts_, StationText::kAppVersion);
    case kStep:
      return StationTextOf(texts_, StationText::kStep);
    case kProgress:
      return StationTextOf(texts_, StationText::kProgress);
    case kRate:
      return StationTextOf(texts_, StationText::kRate);
    case kTimeLeft:
      return StationTextOf(texts_, StationText::kTimeLeft);
    case kResult:
      return StationTextOf(texts_, StationText::kResult);
    default:
      return {};
  }
}

}  // namespace tovikdfu::station_app
