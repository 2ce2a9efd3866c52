#pragma once

#include <QString>
#include <QTableView>

class QTimer;

namespace tovikdfu::station_app {

class DeviceRows;

// The table of the device rows. Every column is as wide as what it shows, but the device's
// listed name, which is long and tells least on a hub of identical dongles: it takes what is
// left and is cut short. The location, serial number and stop columns are never narrower than
// their typical contents, so that they read whole from the start, before any run has filled
// the rows and had the columns sized anew.
//
// Sizing a column to its contents lays out the text of every cell in it. The header's own
// ResizeToContents does that at every change of a cell, and while devices ran that took most of
// the interface thread's time; under wine on a slow machine the window fell minutes behind its
// devices. The columns follow their contents at once when rows come or go, and a quarter of a
// second after cells change, however often they do.
class DeviceTable : public QTableView {
 public:
  // `stopText` is the per-row stop button's.
  DeviceTable(DeviceRows* rows, QString stopText, QWidget* parent = nullptr);

 protected:
  int sizeHintForColumn(int column) const override;

 private:
  // The width a cell needs to show `text` whole.
  int CellWidth(const QString& text) const;
  // Every column but the listed name's, as wide as its contents and its header need.
  void FitColumns();

  QString stopText_;
  QTimer* fitLater_ = nullptr;
};

}  // namespace tovikdfu::station_app
