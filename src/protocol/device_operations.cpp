// The parts that every operation shares: log lines, progress, stop checks and exchanges.

#include "protocol/device_operations.h"

#include "protocol/frames.h"

namespace tovikdfu {

void DeviceOperations::ThrowIfStopped() const {
  if (c_.host.StopToken().stop_requested()) throw OperationStopped{};
}

void DeviceOperations::Log(LogRecord record) {
  ThrowIfStopped();
  c_.host.SendLog(record);
}

void DeviceOperations::Heading(int text, Colour colour) {
  Log({c_.texts.GetUiText(text), colour, 1, 0, 1, 0});
}

void DeviceOperations::Result(int text, Colour colour) {
  Log({c_.texts.GetUiText(text), colour, 1, 0, 2, 1});
}

void DeviceOperations::Label(int text, Colour colour) {
  Log({c_.texts.GetUiText(text) + ": ", colour, 0, 0, 2, 0});
}

void DeviceOperations::Value(std::string text, Colour colour) {
  // The value ends the line its label opened: a stop waits for it, so that the stop line
  // starts a line of its own.
  c_.host.SendLog({std::move(text), colour, 1, 0, 0, 0});
}

void DeviceOperations::SetProgress(int percent) {
  if (percent == progressPercent_) return;
  progressPercent_ = percent;
  c_.host.ShowProgress(percent);
}

void DeviceOperations::AdvanceProgress(int points) {
  SetProgress(std::min(progressPercent_ + points, 100));
}

void DeviceOperations::FillDeviceCombo() {
  c_.list.RefreshDeviceList(c_.backend);
  c_.host.DeviceListRefilled(c_.list);
}

int DeviceOperations::Write(const std::vector<std::uint8_t>& request) {
  ThrowIfStopped();
  return c_.channel.WriteChannel(request.data(), static_cast<int>(request.size()));
}

int DeviceOperations::Read(std::span<std::uint8_t> reply, int timeoutMs) {
  const int result = c_.channel.ReadChannel(reply.data(), static_cast<int>(reply.size()), timeoutMs,
                                            c_.host.StopToken());
  if (result == DeviceChannel::kReadStopped) throw OperationStopped{};
  return result;
}

int DeviceOperations::Exchange(const std::vector<std::uint8_t>& request, std::uint8_t code,
                               std::span<std::uint8_t> reply, int timeoutMs,
                               std::span<const std::uint8_t> expected) {
  const int written = Write(request);
  if (written <= 0) return written;
  const int read = Read(reply, timeoutMs);
  if (read <= 0) return read;
  return MatchReply(code, reply, expected);
}

void DeviceOperations::CloseIfOpen() {
  if (deviceOpen_ > 0) {
    CloseDevice();
    deviceOpen_ = 0;
  }
  // A reconnection whose reopening failed leaves the earlier device open although deviceOpen
  // says otherwise; its in-use lock would keep other copies of the tool off that device.
  c_.channel.CloseChannel();
}

void DeviceOperations::AfterStop() {
  // Written although the stop is requested: these lines report the stop itself.
  c_.host.SendLog({c_.texts.GetUiText(kTextStopUpgrade), kFailureColour, 1, 0, 1, 0});
  if (deviceOpen_ > 0) {
    c_.host.SendLog({c_.texts.GetUiText(kTextCloseUsbDevice), kCloseDeviceColour, 1, 0, 1, 0});
    deviceOpen_ = 0;
  }
  c_.channel.CloseChannel();
}

int DeviceOperations::RunVersionQuery() {
  try {
    int result = ConnectDevice(0);
    if (result > 0) result = ReadDeviceVersions();
    CloseIfOpen();
    return result;
  } catch (const OperationStopped&) {
    return kOperationStopped;
  }
}

}  // namespace tovikdfu
