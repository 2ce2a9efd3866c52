#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace tovikdfu::station_app {

class DeviceRows;
class DeviceTable;

// Each row's stop button, in the table's last column: enabled while its device runs or waits in
// the queue; a click asks `stop` to stop the row's device.
class RowStopButtons : public QObject {
 public:
  RowStopButtons(DeviceTable& table, DeviceRows& rows, QString text,
                 std::function<void(int device)> stop);

 private:
  void Inserted(int first, int last);
  void Changed(int first, int last);

  DeviceTable& table_;
  DeviceRows& rows_;
  QString text_;
  std::function<void(int device)> stop_;
};

}  // namespace tovikdfu::station_app
