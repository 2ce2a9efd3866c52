/*
 * Keeps one row per device and redraws the table in place on a terminal. The observer methods
 * change rows under mutex_; Draw has Lines turn them into finished strings under the same mutex
 * and then writes without it, so a slow terminal does not hold up the devices. DeviceAdded must
 * come first for a device number, because the later calls find its row with at(), which throws if
 * there is none.
 */
#include "cli/station_table.h"

#include <algorithm>
#include <cstdio>

#include "cli/display_width.h"
#include "cli/listing_failure.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu::cli {
namespace {

// One cell of the bar stands for 5 percent.
constexpr std::size_t kBarWidth = 20;
// The most that the location and serial columns may each take up.
constexpr std::size_t kIdentityWidthMost = 24;
constexpr std::size_t kStepWidth = 34;
constexpr const char* kEraseToLineEnd = "\x1b[K";
constexpr const char* kEraseBelow = "\x1b[J";

// Resets after the text, so the colour does not run into what follows.
std::string Colored(const std::string& text, const char* sgr) {
  return std::string("\x1b[") + sgr + "m" + text + "\x1b[0m";
}

// Success alone is green: an unconfirmed return stands out in a colour of its own.
const char* ResultColour(DeviceResult result) {
  switch (result) {
    case DeviceResult::kSuccess:
      return "32";
    case DeviceResult::kFailed:
      return "31";
    case DeviceResult::kCurrent:
      return "36";
    case DeviceResult::kStopped:
      return "33";
    case DeviceResult::kUnconfirmed:
      return "35";
  }
  // Reached by a value that the switch does not list; SGR 0 is plain text.
  return "0";
}

std::string ResultText(DeviceResult result) {
  return Colored(std::string(DeviceResultName(result)), ResultColour(result));
}

// The end of a long text, which tells paths apart better than their common start.
std::string Tail(const std::string& text, std::size_t most) {
  return text.size() <= most ? text : text.substr(text.size() - most);
}

}  // namespace

void StationTable::ListingFailed(const std::string& failure) {
  const std::lock_guard lock(mutex_);
  // Replaces the last message. An empty text removes the line, since Lines shows it only while
  // there is something in it.
  listingFailure_ = failure;
}

void StationTable::DeviceAdded(int device, const DeviceEntry& entry, bool identityAmbiguous) {
  Row row(DownloadEstimate(imageBytes_, downloadStep_));
  row.location = entry.identity.location;
  row.serial = entry.identity.serialNumber;
  // Without either the path is all that tells the device apart.
  if (row.location.empty() && row.serial.empty())
    row.location = Tail(entry.path, kIdentityWidthMost);
  row.ambiguous = identityAmbiguous;
  const std::lock_guard lock(mutex_);
  // A number added again gets a fresh row, which drops the earlier attempt's result and progress.
  rows_.insert_or_assign(device, std::move(row));
}

void StationTable::DeviceStep(int device, const std::string& step) {
  // Taken before the lock, so time spent waiting for a drawing does not shift the estimate.
  const std::int64_t now = MonotonicMilliseconds();
  const std::lock_guard lock(mutex_);
  Row& row = rows_.at(device);
  row.step = step;
  row.download.StepShown(step, now);
}

void StationTable::DeviceProgress(int device, int percent) {
  const std::int64_t now = MonotonicMilliseconds();
  const std::lock_guard lock(mutex_);
  Row& row = rows_.at(device);
  // Must be within 0 to 100, because RowLine sizes the bar from it without a check.
  row.percent = percent;
  row.download.ProgressShown(percent, now);
}

void StationTable::DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) {
  // Counts the attempt for End's summary. The counts in Lines come from the rows instead, so a
  // device with two attempts appears there once, with its latest.
  NoteFinished(device, report.result, write);
  const std::int64_t now = MonotonicMilliseconds();
  const std::lock_guard lock(mutex_);
  Row& row = rows_.at(device);
  row.download.Ended(now);
  row.result = report.result;
  row.failedStep = report.failedStep;
  row.notRecorded = write == RecordWrite::kFailed;
}

std::string StationTable::RowLine(const Row& row, std::int64_t nowMs, std::size_t locationWidth,
                                  std::size_t serialWidth) const {
  const double rate = row.download.Rate(nowMs);
  const std::optional<double> left = row.download.SecondsLeft(nowMs);
  // Rounds down: 47 percent gives 47 * 20 / 100 = 9 filled cells and 11 dots, and the bar is full
  // only at 100.
  const std::size_t filled = static_cast<std::size_t>(row.percent) * kBarWidth / 100;
  char figure[8];
  // Padding to three digits keeps the figure four characters wide from 0% to 100%, so the columns
  // after it stay aligned.
  std::snprintf(figure, sizeof figure, "%3d%%", row.percent);
  std::string line = FitToWidth(row.location.empty() ? "-" : row.location, locationWidth) + "  " +
                     FitToWidth(row.serial.empty() ? "-" : row.serial, serialWidth) + "  " +
                     FitToWidth(row.step, kStepWidth) + "  [" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, '.') + "] " + figure + "  " +
                     FitToWidth(rate > 0 ? RateText(rate) : "-", 13) + "  " +
                     FitToWidth(left ? TimeLeftText(*left) : "-", 6) + "  " +
                     (row.result ? ResultText(*row.result) : std::string("running"));
  // These parts have no fixed width, so they come last in the row.
  if (!row.failedStep.empty()) line += " (" + row.failedStep + ")";
  if (row.ambiguous) line += ", identity ambiguous";
  if (row.notRecorded) line += ", not recorded";
  return line;
}

// The lock is held throughout, so widths, rows and counts describe the same moment.
std::vector<std::string> StationTable::Lines(std::int64_t nowMs) {
  const std::lock_guard lock(mutex_);
  std::size_t locationWidth = DisplayWidth("LOCATION");
  std::size_t serialWidth = DisplayWidth("SERIAL");
  for (const auto& [device, row] : rows_) {
    // The width so far is the lower bound, so it can only grow, up to the cap: starting from 8 for
    // the heading, locations 12, 5 and 40 wide give 12, 12 and 24.
    locationWidth = std::clamp(DisplayWidth(row.location), locationWidth, kIdentityWidthMost);
    serialWidth = std::clamp(DisplayWidth(row.serial), serialWidth, kIdentityWidthMost);
  }
  std::vector<std::string> lines;
  // The 7 beyond the bar covers its two brackets, a space and the four-character figure, as
  // RowLine lays them out.
  lines.push_back(FitToWidth("LOCATION", locationWidth) + "  " + FitToWidth("SERIAL", serialWidth) +
                  "  " + FitToWidth("STEP", kStepWidth) + "  " +
                  FitToWidth("PROGRESS", kBarWidth + 7) + "  " + FitToWidth("RATE", 13) + "  " +
                  FitToWidth("LEFT", 6) + "  RESULT");

  // The newest rows when the screen cannot hold them all (the counts still count every one).
  const std::size_t room = screen_.rows > 3 ? screen_.rows - 3 : rows_.size();
  // A screen of 24 rows has room for 21, so 30 devices hide the first 9. With 3 rows or fewer,
  // including 0 for unknown, nothing is hidden.
  const std::size_t hidden = rows_.size() > room ? rows_.size() - room : 0;
  ResultCounts ended;
  int running = 0;
  double totalRate = 0;
  std::size_t index = 0;
  for (const auto& [device, row] : rows_) {
    if (index++ >= hidden) lines.push_back(RowLine(row, nowMs, locationWidth, serialWidth));
    if (row.result) {
      ended.Add(*row.result);
      continue;
    }
    ++running;
    // Rows in other steps are left out, so the total is the combined rate of the downloads under
    // way.
    if (row.download.downloading()) totalRate += row.download.Rate(nowMs);
  }
  std::string counts = "done " + std::to_string(ended[DeviceResult::kSuccess]) + "  failed " +
                       std::to_string(ended[DeviceResult::kFailed]) + "  current " +
                       std::to_string(ended[DeviceResult::kCurrent]) + "  running " +
                       std::to_string(running);
  // The rarer results only once there is one to count.
  for (const DeviceResult rare : {DeviceResult::kUnconfirmed, DeviceResult::kStopped}) {
    if (ended[rare] > 0) {
      counts += "  " + std::string(DeviceResultName(rare)) + " " + std::to_string(ended[rare]);
    }
  }
  counts += "  |  " + RateText(totalRate);
  if (hidden > 0) counts += "  (" + std::to_string(hidden) + " earlier rows not shown)";
  lines.push_back(counts);
  // Under the counts while it lasts: the rows keep what the last look that could list saw.
  if (!listingFailure_.empty()) lines.push_back(Colored(ListingFailureText(listingFailure_), "31"));
  return lines;
}

// Uses drawnLines_ without the mutex, so calls must not overlap. TableDrawing keeps to this by
// joining its thread before the last drawing.
void StationTable::Draw() {
  const std::vector<std::string> lines = Lines(MonotonicMilliseconds());
  // Back to the first line of the last drawing, then over it line by line. A line is kept
  // short of the last column, where a terminal would wrap it and so lose count of the lines.
  if (drawnLines_ > 0) out_ << "\r\x1b[" << drawnLines_ << "A";
  for (const std::string& line : lines) {
    // A known width of 80 cuts lines to 79; an unknown one, 0, lets them out whole. The erase
    // removes the rest of a longer line drawn there before.
    out_ << (screen_.columns > 0 ? CutToColumns(line, screen_.columns - 1) : line)
         << kEraseToLineEnd << "\n";
  }
  // Clears lines left over when this drawing is shorter than the last, as when the listing failure
  // goes away.
  out_ << kEraseBelow << std::flush;
  // Each line ended in a newline, so the cursor now stands this many lines below the first. The
  // test for 0 above matters on the first drawing, since terminals take a move up by 0 as a move
  // by 1.
  drawnLines_ = lines.size();
}

}  // namespace tovikdfu::cli
