/*
 * Turns a finished device's report into a line of JSON and adds it to the record file. The
 * constructor fixes the path and proves that the file opens; each Append then builds its line from
 * the report and the image and leaves locking, writing and flushing to AppendWhole. Nothing in the
 * object changes after construction, so threads meet only at the file. The image is held by
 * reference and must outlive the record.
 */
#include "station/station_record.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "package/hex_text.h"
#include "package/utf8_path.h"

namespace tovikdfu {
namespace {

// "2026-12-16T10:18:12.345Z"
std::string IsoUtc(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm utc{};
#ifdef _WIN32
  // The two functions take their arguments in opposite order. Both fill the caller's own tm, where
  // gmtime would share a buffer between device threads.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return text;
}

nlohmann::json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace

std::string RecordLine(const DeviceRunReport& report, const FirmwareImage& image) {
  // ordered_json writes the keys in the order set here; plain json would sort them by name.
  nlohmann::ordered_json line;
  line["started"] = IsoUtc(report.started);
  line["ended"] = IsoUtc(report.ended);
  line["serial_number"] = report.device.identity.serialNumber;
  line["location"] = report.device.identity.location;
  line["path"] = report.device.path;
  line["product"] = report.product;
  line["versions_before"] =
      report.versionsBefore
          ? nlohmann::ordered_json{{"controller", TextOrNull(report.versionsBefore->controller)},
                                   {"app", TextOrNull(report.versionsBefore->app)}}
          : nlohmann::ordered_json(nullptr);
  line["image_version"] = FormatImageVersion(image.header);
  line["image_crc32"] = Hex(image.codeCrc32, 8);
  line["bytes"] = report.bytes;
  line["duration_ms"] = report.durationMs;
  // 60000 bytes in 1500 ms give 40000; a run under one millisecond gives 0 instead of a division
  // by zero.
  line["rate_bytes_per_s"] =
      report.durationMs > 0 ? report.bytes * 1000 / report.durationMs : std::int64_t{0};
  line["result"] = DeviceResultName(report.result);
  const bool failure = report.result == DeviceResult::kFailed ||
                       report.result == DeviceResult::kStopped ||
                       report.result == DeviceResult::kUnconfirmed;
  line["failed_step"] = failure ? TextOrNull(report.failedStep) : nlohmann::json(nullptr);
  // Several failure lines still make one record line, as dump escapes the line breaks.
  line["reason"] = failure ? TextOrNull(report.reason) : nlohmann::json(nullptr);
  line["log"] = report.log;
  // Text from a device (its serial number, its product) need not be valid UTF-8.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

StationRecord::StationRecord(const std::filesystem::path& file, const FirmwareImage& image)
    : file_(std::filesystem::absolute(file)), image_(image) {
  if (const std::error_code error = CreateRecordFile(file_)) {
    throw std::system_error(error, PathText(file));
  }
}

bool StationRecord::Append(const DeviceRunReport& report) {
  // The line break goes in the same append, so that a failure cuts it off with its line.
  return AppendWhole(file_, RecordLine(report, image_) + "\n");
}

}  // namespace tovikdfu
