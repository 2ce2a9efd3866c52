/*
 * Turns step names and progress figures into a download rate and a time left, using times the
 * caller passes in. The download step starts a measurement, and progress gained since then is
 * converted to bytes. Reaching the full size, another step or the end of the run freezes the rate,
 * which Rate returns from then on.
 */
#include "station/download_estimate.h"

#include <algorithm>
#include <cstdio>

#include "protocol/device_operations.h"

namespace tovikdfu {

void DownloadEstimate::StepShown(const std::string& step, std::int64_t nowMs) {
  if (step == downloadStep_) {
    downloading_ = true;
    startMs_ = nowMs;
    startPercent_ = percent_;
    bytes_ = 0;
  } else if (downloading_) {
    Freeze(nowMs);
  }
}

void DownloadEstimate::ProgressShown(int percent, std::int64_t nowMs) {
  percent_ = percent;
  if (!downloading_) return;
  // With 900000 image bytes, a start at 8 percent and 90 download points, 53 percent gives 900000
  // * 45 / 90 = 450000 bytes.
  bytes_ = std::clamp<std::int64_t>(
      imageBytes_ * (percent - startPercent_) / kDownloadProgressPoints, 0, imageBytes_);
  // The last bytes are out: the rate stands, whatever the steps after the download take.
  if (bytes_ == imageBytes_) Freeze(nowMs);
}

void DownloadEstimate::Ended(std::int64_t nowMs) {
  if (downloading_) Freeze(nowMs);
}

void DownloadEstimate::Freeze(std::int64_t nowMs) {
  // Must come before the flag is cleared, since Rate measures only while downloading.
  rate_ = Rate(nowMs);
  downloading_ = false;
}

double DownloadEstimate::Rate(std::int64_t nowMs) const {
  // Also avoids dividing by zero when no time has passed.
  if (!downloading_ || nowMs <= startMs_) return rate_;
  return static_cast<double>(bytes_) * 1000.0 / static_cast<double>(nowMs - startMs_);
}

std::optional<double> DownloadEstimate::SecondsLeft(std::int64_t nowMs) const {
  const double rate = Rate(nowMs);
  if (!downloading_ || rate <= 0) return std::nullopt;
  return static_cast<double>(imageBytes_ - bytes_) / rate;
}

std::string RateText(double bytesPerSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  return text;
}

std::string TimeLeftText(double seconds) {
  // Adding 0.5 before the cut rounds to the nearest second: 89.6 becomes 90, shown as 1:30.
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace tovikdfu
