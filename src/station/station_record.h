#pragma once

#include <filesystem>
#include <string>
#include <system_error>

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
// The file is opened by its path for each line, never held open: a record deleted during a run is
// made again by the next line instead of taking lines that nobody will see.
// Threads: Append may be called from several device threads at once, and other processes may
// append to the same file; the lines never mix.
class StationRecord {
 public:
  // Opens `file`, creating it when missing, so that a record that cannot be kept is refused
  // before the first device; throws std::system_error on failure.
  StationRecord(const std::filesystem::path& file, const FirmwareImage& image);
  StationRecord(const StationRecord&) = delete;
  StationRecord& operator=(const StationRecord&) = delete;

  // Appends the report's line; false when it could not be written in full or forced out, and
  // then nothing of it is left in the file.
  bool Append(const DeviceRunReport& report);

 private:
  const std::filesystem::path file_;  // absolute: each line finds the same file, whatever the
                                      // working folder has become since
  const FirmwareImage& image_;
};

// The platform's part. Both open `file` by its path, creating it when missing; a file they
// create has its folder forced to the disk as well, so that its name survives a crash as its
// lines do.

// The error when `file` can be neither opened nor created.
std::error_code CreateRecordFile(const std::filesystem::path& file);
// Appends `line` and forces it to the disk, all or nothing: where the write or the flush fails,
// the file is cut back to its length before, so that the next line is not glued to a torn one.
// An exclusive lock on the file, held from reading that length to the end, keeps out every other
// append to it, from this process or another.
bool AppendWhole(const std::filesystem::path& file, const std::string& line);

}  // namespace tovikdfu
