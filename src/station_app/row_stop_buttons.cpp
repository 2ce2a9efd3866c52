/*
 * Puts a button into each row as the model reports it inserted, and sets its enabled state anew
 * whenever the row's data changes. Buttons are made on insertion alone, so this object has to
 * exist before the first row comes.
 */
#include "station_app/row_stop_buttons.h"

#include <QPushButton>
#include <utility>

#include "station_app/device_rows.h"
#include "station_app/device_table.h"

namespace tovikdfu::station_app {

RowStopButtons::RowStopButtons(DeviceTable& table, DeviceRows& rows, QString text,
                               std::function<void(int device)> stop)
    : QObject(&table), table_(table), rows_(rows), text_(std::move(text)), stop_(std::move(stop)) {
  connect(&rows_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { Inserted(first, last); });
  connect(&rows_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& first, const QModelIndex& last) {
            Changed(first.row(), last.row());
          });
}

void RowStopButtons::Inserted(int first, int last) {
  for (int row = first; row <= last; ++row) {
    // The click keeps the device's number, not the row: a row inserted above later would shift the
    // row number, and the click would stop another device.
    const int device = rows_.At(row).device;
    auto* stop = new QPushButton(text_);
    stop->setObjectName(QStringLiteral("stopButton"));
    stop->setEnabled(rows_.At(row).stoppable());
    connect(stop, &QPushButton::clicked, this, [this, device] { stop_(device); });
    table_.setIndexWidget(rows_.index(row, DeviceRows::kStop), stop);
  }
}

void RowStopButtons::Changed(int first, int last) {
  for (int row = first; row <= last; ++row) {
    // A row that has no button yet is passed over.
    if (QWidget* stop = table_.indexWidget(rows_.index(row, DeviceRows::kStop))) {
      stop->setEnabled(rows_.At(row).stoppable());
    }
  }
}

}  // namespace tovikdfu::station_app
