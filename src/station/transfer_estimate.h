#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovikdfu {

// One device's download rate and time left, told from its steps and its progress figure alone:
// the step that sends the image moves the figure by kDownloadProgressPoints for the image's
// bytes. Times are milliseconds of one steady clock. Not thread-safe: its owner guards it.
class TransferEstimate {
 public:
  explicit TransferEstimate(std::int64_t imageBytes = 0) : imageBytes_(imageBytes) {}

  // A numbered step has begun; `download` says whether it is the one that sends the image.
  void StepBegun(bool download, std::int64_t nowMs);
  void Progress(int percent, std::int64_t nowMs);
  // The run has ended: the rate stands as it was.
  void Ended(std::int64_t nowMs);

  bool downloading() const { return downloading_; }
  int percent() const { return percent_; }
  // Bytes per second: while the download runs, so far; after it, as it ended; 0 before one.
  double BytesPerSecond(std::int64_t nowMs) const;
  // Seconds until the download ends at its present rate; none outside it or before a rate.
  std::optional<double> SecondsLeft(std::int64_t nowMs) const;

 private:
  void Stand(std::int64_t nowMs);

  std::int64_t imageBytes_;
  int percent_ = 0;
  // While the download step runs: when it began, the figure then and the bytes sent since.
  bool downloading_ = false;
  std::int64_t startMs_ = 0;
  int startPercent_ = 0;
  std::int64_t bytes_ = 0;
  double rate_ = 0;  // as the download ended
};

// "12.5 KiB/s".
std::string RateText(double bytesPerSecond);
// "m:ss", rounded to the second.
std::string TimeLeftText(double seconds);

}  // namespace tovikdfu
