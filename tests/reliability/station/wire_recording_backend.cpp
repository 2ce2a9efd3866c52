/*
 * Opens connections through the inner backend and wraps each one, passing results through
 * unchanged while copies of the reports go to a map keyed by the opened path. Connections append
 * to that map and Traffic reads it, so one mutex guards both.
 */
#include "wire_recording_backend.h"

#include <algorithm>

namespace tovikdfu::reliability {
namespace {

class RecordingConnection : public HidConnection {
 public:
  RecordingConnection(std::unique_ptr<HidConnection> inner, std::string path,
                      WireRecordingBackend& recorder)
      : inner_(std::move(inner)), path_(std::move(path)), recorder_(recorder) {}

  int WriteReport(std::span<const std::uint8_t> report) override {
    const int written = inner_->WriteReport(report);
    // Without its report ID, as the device sees it.
    if (written == static_cast<int>(report.size()) && !report.empty()) {
      // A failed or short write leaves no record, and the non-empty check keeps subspan(1) valid.
      recorder_.Keep(path_, true, report.subspan(1));
    }
    return written;
  }
  int ReadReport(std::span<std::uint8_t> buffer, int timeoutMs) override {
    const int read = inner_->ReadReport(buffer, timeoutMs);
    // A negative result would become a huge size in the cast.
    if (read > 0) recorder_.Keep(path_, false, buffer.first(static_cast<std::size_t>(read)));
    return read;
  }
  std::string LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<HidConnection> inner_;
  std::string path_;
  // Held by reference, so the recorder must outlive the connection.
  WireRecordingBackend& recorder_;
};

}  // namespace

HidOpenResult WireRecordingBackend::Open(const std::string& path) {
  HidOpenResult opened = inner_.Open(path);
  if (opened.connection) {
    opened.connection =
        std::make_unique<RecordingConnection>(std::move(opened.connection), path, *this);
  }
  return opened;
}

std::vector<WireReport> WireRecordingBackend::Traffic(const std::string& path) {
  const std::lock_guard lock(mutex_);
  // Copied while the lock is held, so later appends don't disturb the caller; an unknown path
  // yields an empty list.
  return traffic_[path];
}

void WireRecordingBackend::Keep(const std::string& path, bool fromTool,
                                std::span<const std::uint8_t> data) {
  WireReport report{fromTool, {}};
  // Data longer than the report's storage is cut to fit.
  std::copy_n(data.begin(), std::min(data.size(), report.data.size()), report.data.begin());
  const std::lock_guard lock(mutex_);
  traffic_[path].push_back(report);
}

}  // namespace tovikdfu::reliability
