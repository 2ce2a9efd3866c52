#pragma once

#include <vector>

#include "app/log_view.h"

namespace tovikdfu::station_app {

// The log of the device selected in the table, shown as the dialog shows its log: the station's
// lines are the renderer's, applied by the dialog's own log view.
class DeviceLogPane : public app::LogView {
 public:
  explicit DeviceLogPane(QWidget* parent = nullptr);

  // Shows `device`'s lines so far; -1 shows none.
  void ShowDevice(int device, const std::vector<std::vector<StyledPiece>>& lines);
  // A line of `device`'s run, shown when it is the device on show.
  void AddLine(int device, const std::vector<StyledPiece>& line);
  // `device` has begun a new run.
  void Clear(int device);
  int device() const { return device_; }

 private:
  void Append(const std::vector<StyledPiece>& line);

  int device_ = -1;
};

}  // namespace tovikdfu::station_app
