#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/station_output.h"
#include "station/download_estimate.h"

namespace tovikdfu::cli {

// On a terminal: one row per device — location, serial number, current step, a progress bar
// with its figure, rate, time left and the result in its colour — and under them the counts
// and the aggregate rate, drawn over the previous drawing each time Draw is called.
// Threads: the observer calls come from the devices' threads, Draw from one other thread.
class StationTable : public StationOutput {
 public:
  struct Screen {
    std::size_t columns = 0;  // 0: unknown, lines are not cut
    std::size_t rows = 0;     // 0: unknown, every device gets its row
  };
  // `downloadStep` is the name of the step that sends the image: the rate is its bytes' rate.
  StationTable(std::ostream& out, std::int64_t imageBytes, std::string downloadStep, Screen screen)
      : out_(out),
        imageBytes_(imageBytes),
        downloadStep_(std::move(downloadStep)),
        screen_(screen) {}

  void ListingFailed(const std::string& failure) override;
  void DeviceAdded(int device, const DeviceEntry& entry, bool identityAmbiguous) override;
  void DeviceLine(int, const std::vector<StyledPiece>&) override {}
  void DeviceStep(int device, const std::string& step) override;
  void DeviceProgress(int device, int percent) override;
  void DeviceFinished(int device, const DeviceRunReport& report, RecordWrite write) override;

  void Draw();

 private:
  struct Row {
    explicit Row(DownloadEstimate estimate) : download(std::move(estimate)) {}
    std::string location;
    std::string serial;
    bool ambiguous = false;
    std::string step;
    int percent = 0;
    DownloadEstimate download;
    std::optional<DeviceResult> result;
    std::string failedStep;
    bool notRecorded = false;
  };

  std::vector<std::string> Lines(std::int64_t nowMs);
  std::string RowLine(const Row& row, std::int64_t nowMs, std::size_t locationWidth,
                      std::size_t serialWidth) const;

  std::ostream& out_;
  std::int64_t imageBytes_;
  std::string downloadStep_;
  Screen screen_;
  std::mutex mutex_;  // guards rows_ and listingFailure_
  std::map<int, Row> rows_;
  std::string listingFailure_;  // empty while the looks can list the system's devices
  std::size_t drawnLines_ = 0;  // Draw's thread only
};

}  // namespace tovikdfu::cli
