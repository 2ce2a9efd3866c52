// Sending the image in CMD_DATA blocks, with an acknowledgement for every device buffer.

#include <algorithm>
#include <array>
#include <stop_token>

#include "package/hex_text.h"
#include "package/little_endian.h"
#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {
namespace {

constexpr Colour kDownloadColour = Rgb(138, 43, 226);
constexpr Colour kSizeColour = Rgb(255, 100, 0);

// Polls the clock, without sleeping, until `intervalMs` milliseconds have passed, so that
// intervals of a few milliseconds are met precisely; returns early once `stop` is requested
// (the package allows intervals of over a minute).
void WaitInterval(int intervalMs, const std::stop_token& stop) {
  const std::int64_t start = MonotonicMilliseconds();
  while (MonotonicMilliseconds() - start < intervalMs && !stop.stop_requested()) {
  }
}

}  // namespace

void DeviceOperations::DownloadFailure(int position) {
  Result(kTextFail, kFailureColour);
  Label(kTextProgramFileSize, kLabelColour);
  Value(Hex(static_cast<std::uint32_t>(c_.image.codeSize), 8), kSizeColour);
  Label(kTextDownloadFailureLocation, kFailureColour);
  Value(Hex(static_cast<std::uint32_t>(position), 8), kFailureColour);
}

int DeviceOperations::DownloadFirmware() {
  Heading(kTextDownloadFirmware, kDownloadColour);
  const std::int64_t size = c_.image.codeSize;
  const int bufferSize = c_.settings.deviceBufferSize;
  if (c_.image.data.empty() || size <= 0 || bufferSize <= 0) {
    DownloadFailure(0);
    return 0;
  }
  int sent = 0;
  int acked = 0;
  int lastShare = 0;
  int result = 0;
  std::array<std::uint8_t, 2 + MAX_BLOCK_DATA> request{FRAME_MARKER, CMD_DATA};
  while (sent < size) {
    ThrowIfStopped();
    const int n = static_cast<int>(std::min<std::int64_t>(MAX_BLOCK_DATA, size - sent));
    std::copy_n(c_.image.data.begin() + sent, n, request.begin() + 2);
    const int written = c_.channel.WriteChannel(request.data(), 2 + n);
    if (written <= 0) {
      DownloadFailure(sent);
      return written;
    }
    sent += n;
    int k = sent / bufferSize;
    if (k > acked || sent == size) {
      if (sent == size && k == acked) ++k;  // the last, partial buffer
      acked = k;
      // 64-bit: sent × 90 overflows 32 bits above 23 860 929 bytes.
      const int share = static_cast<int>(std::int64_t{sent} * kDownloadProgressPoints / size);
      if (share > lastShare) {
        AdvanceProgress(share - lastShare);
        lastShare = share;
      }
      std::array<std::uint8_t, kReplyBytes> reply{};
      const int read = Read(reply, kAcknowledgementTimeoutMs);
      if (read <= 0) {
        DownloadFailure(sent);
        return read;
      }
      // The index is 16 bits wide on the wire, so a device with more buffers to acknowledge
      // counts on from 0 after 65535.
      if (!MatchReply(CMD_DATA, reply) ||
          ReadLe16(std::span<const std::uint8_t>(reply).subspan<2, 2>()) !=
              static_cast<std::uint16_t>(k - 1)) {
        DownloadFailure(sent);
        return 0;
      }
      result = 1;
    } else if (c_.settings.minimumInterval > 0) {
      // A stop ends the wait early; the stop check at the top of the loop then ends the step.
      WaitInterval(c_.settings.minimumInterval, c_.host.StopToken());
    }
  }
  Result(kTextSuccess, kSuccessColour);
  return result;
}

}  // namespace tovikdfu
