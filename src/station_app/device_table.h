#pragma once

#include <QString>
#include <QTableView>

namespace tovikdfu::station_app {

class DeviceRows;

// The table of the device rows. Every column is as wide as what it shows, but the device's
// listed name, which is long and tells least on a hub of identical dongles: it takes what is
// left and is cut short. The location, serial number and stop columns are never narrower than
// their typical contents, so that they read whole from the start, before any run has filled
// the rows and had the columns sized anew.
class DeviceTable : public QTableView {
 public:
  // `stopText` is the per-row stop button's.
  DeviceTable(DeviceRows* rows, QString stopText, QWidget* parent = nullptr);

 protected:
  int sizeHintForColumn(int column) const override;

 private:
  // The width a cell needs to show `text` whole.
  int CellWidth(const QString& text) const;

  QString stopText_;
};

}  // namespace tovikdfu::station_app
