#include "transport/device_channel.h"

#include <algorithm>
#include <array>
#include <thread>

#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

// Spins, without sleeping, until the millisecond clock has moved on: the shortest pause the
// device is known to accept between two output reports.
void PauseBetweenReports() {
  const std::int64_t start = MonotonicMilliseconds();
  while (MonotonicMilliseconds() == start) {
  }
}

}  // namespace

int DeviceChannel::OpenChannel(const std::string& path) {
  const std::optional<std::string> name = InUseLockName(path);
  if (!name) {
    lastError_.Set("not the path of a HID interface");
    return 0;
  }
  inUseLock_.reset();
  inUseLock_ = InUseLock::Acquire(*name);
  if (!inUseLock_) {
    lastError_.Set("another copy of the tool holds the device");
    return 0;
  }
  currentDevice_.reset();
  HidOpenResult opened = backend_.Open(path);
  currentDevice_ = std::move(opened.connection);
  lastError_.Set(std::move(opened.failure));
  return 1;
}

int DeviceChannel::WriteChannel(const std::uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  for (int sent = 0; sent < length;) {
    const int piece = std::min<int>(kReportDataBytes, length - sent);
    std::array<std::uint8_t, kOutputReportBytes> report{};  // report ID 0, data, zeros
    std::copy_n(data + sent, piece, report.begin() + 1);
    if (!currentDevice_) return 0;  // the reason the open failed stays
    int written = 0;
    {
      const std::lock_guard lock(writeLock_);
      written = currentDevice_->WriteReport(report);
    }
    if (written != static_cast<int>(kOutputReportBytes)) {
      lastError_.Set(written < 0 ? currentDevice_->LastError()
                                 : "the device took only part of a report");
      return 0;
    }
    sent += piece;
    if (sent < length) PauseBetweenReports();
  }
  return 1;
}

int DeviceChannel::ReadChannel(std::uint8_t* buffer, int count, int timeoutMs,
                               std::stop_token stop) {
  if (buffer == nullptr || count <= 0) return 0;
  const std::int64_t start = MonotonicMilliseconds();
  int received = 0;
  for (;;) {
    if (!currentDevice_) break;
    if (stop.stop_requested()) return kReadStopped;
    const int piece = std::min<int>(kReportDataBytes, count - received);
    // The last look starts at or after the deadline and does not wait: a report that arrived in
    // time is taken even when this thread was kept from running until after the deadline.
    const std::int64_t remaining = timeoutMs - (MonotonicMilliseconds() - start);
    const bool lastLook = remaining <= 0;
    // Waits are cut into slices so that a stop request is seen promptly.
    const int slice = static_cast<int>(std::clamp<std::int64_t>(remaining, 0, kStopPollMs));
    int n = 0;
    {
      const std::lock_guard lock(readLock_);
      n = currentDevice_->ReadReport({buffer + received, static_cast<std::size_t>(piece)}, slice);
      if (n < 0) lastError_.Set(currentDevice_->LastError());
    }
    if (n == piece) {
      received += piece;
    } else if (n < 0 && slice > 0) {
      // A failing device answers at once; wait out the slice instead of spinning on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
    if (received >= count) return 1;
    if (lastLook) break;
  }
  return received >= count ? 1 : -1;
}

void DeviceChannel::CloseChannel() {
  currentDevice_.reset();
  inUseLock_.reset();
}

}  // namespace tovikdfu
