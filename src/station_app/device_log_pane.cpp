/*
 * Feeds the log view with styled lines for one device at a time; lines of other devices are
 * dropped, so ShowDevice must be given all the lines so far.
 */
#include "station_app/device_log_pane.h"

namespace tovikdfu::station_app {

DeviceLogPane::DeviceLogPane(QWidget* parent) : app::LogView(parent) {
  setObjectName(QStringLiteral("deviceLog"));
}

void DeviceLogPane::Append(const std::vector<StyledPiece>& line) {
  RenderedRecord record{false, line};
  record.pieces.push_back({"\n", 0, 0});
  Apply(record);
}

void DeviceLogPane::ShowDevice(int device, const std::vector<std::vector<StyledPiece>>& lines) {
  device_ = device;
  // The flagged empty record goes first, so the previous device's lines are gone.
  Apply({true, {}});
  for (const std::vector<StyledPiece>& line : lines) Append(line);
}

void DeviceLogPane::AddLine(int device, const std::vector<StyledPiece>& line) {
  if (device == device_) Append(line);
}

void DeviceLogPane::Clear(int device) {
  if (device == device_) Apply({true, {}});
}

}  // namespace tovikdfu::station_app
