#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "package/firmware_image.h"
#include "station/station_outcome.h"

namespace tovikdfu {

enum class RecordWrite {
  kNoRecord,  // the station keeps no record
  kWritten,   // appended and forced to the disk
  kFailed,    // the record could not take it
};

// A report as one JSON object on one line (no line break), with the keys of the record file.
std::string RecordLine(const DeviceRunReport& report, const FirmwareImage& image);

// The station's record: JSON Lines, one object per finished device attempt, appended and
// forced to the disk as each device finishes, so that a crash loses nothing already recorded.
// Threads: Append may be called from several device threads at once; the lines never mix.
class StationRecord {
 public:
  // Opens `file` for appending, creating it when missing; throws std::system_error on failure.
  StationRecord(const std::filesystem::path& file, const FirmwareImage& image);
  ~StationRecord();
  StationRecord(const StationRecord&) = delete;
  StationRecord& operator=(const StationRecord&) = delete;

  // Appends the report's line; false when it could not be written in full or forced out.
  bool Append(const DeviceRunReport& report);

 private:
  const FirmwareImage& image_;
  std::mutex mutex_;
  int descriptor_ = -1;
};

// The platform's part: open for appending, write all and force to the disk, close.
int OpenForAppend(const std::filesystem::path& file);
bool WriteAndSync(int descriptor, const std::string& bytes);
void CloseAppended(int descriptor);

}  // namespace tovikdfu
