#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovikdfu {

// A device run's download rate and time left, from what the run shows: the step that sends the
// image begins, then the progress figure rises, the download taking kDownloadProgressPoints of
// it in proportion to the bytes sent. Times are monotonic milliseconds. Threads: one at a time.
class DownloadEstimate {
 public:
  // `downloadStep`: the name of the step that sends the image, in the package's language.
  DownloadEstimate(std::int64_t imageBytes, std::string downloadStep)
      : imageBytes_(imageBytes), downloadStep_(std::move(downloadStep)) {}

  void StepShown(const std::string& step, std::int64_t nowMs);
  void ProgressShown(int percent, std::int64_t nowMs);
  // The run has ended: a rate still counting stands as it is.
  void Ended(std::int64_t nowMs);

  bool downloading() const { return downloading_; }
  // Bytes per second: while the download runs, since it began; after it, as it ended; 0 before.
  double Rate(std::int64_t nowMs) const;
  // While the download runs and has a rate.
  std::optional<double> SecondsLeft(std::int64_t nowMs) const;

 private:
  void Freeze(std::int64_t nowMs);

  std::int64_t imageBytes_;
  std::string downloadStep_;
  bool downloading_ = false;
  int percent_ = 0;
  std::int64_t startMs_ = 0;
  int startPercent_ = 0;
  std::int64_t bytes_ = 0;
  double rate_ = 0;
};

// "12.5 KiB/s".
std::string RateText(double bytesPerSecond);
// "m:ss", rounded to the second.
std::string TimeLeftText(double seconds);

}  // namespace tovikdfu
