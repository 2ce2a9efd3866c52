#include "station_app/device_table.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "station_app/device_rows.h"
#include "station_app/row_delegate.h"

namespace tovikdfu::station_app {
namespace {

// A USB port path behind a hub, and a serial number, as long as those seen on a line.
const QString kTypicalLocation = QStringLiteral("3-1.12.4");
const QString kTypicalSerial = QStringLiteral("SN0123456789AB");

// How often the columns follow cells that change: the figures of a running device change many
// times a second, and a column a little narrow for a quarter of a second costs nobody anything.
constexpr int kFitEveryMs = 250;

}  // namespace

DeviceTable::DeviceTable(DeviceRows* rows, QString stopText, QWidget* parent)
    : QTableView(parent), stopText_(std::move(stopText)) {
  setObjectName(QStringLiteral("deviceTable"));
  setModel(rows);
  setItemDelegate(new RowDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(DeviceRows::kListedAs, QHeaderView::Stretch);
  setTextElideMode(Qt::ElideMiddle);

  fitLater_ = new QTimer(this);
  fitLater_->setSingleShot(true);
  fitLater_->setInterval(kFitEveryMs);
  connect(fitLater_, &QTimer::timeout, this, &DeviceTable::FitColumns);
  connect(rows, &QAbstractItemModel::dataChanged, fitLater_, [this] {
    if (!fitLater_->isActive()) fitLater_->start();
  });
  connect(rows, &QAbstractItemModel::rowsInserted, this, &DeviceTable::FitColumns);
  connect(rows, &QAbstractItemModel::rowsRemoved, this, &DeviceTable::FitColumns);
  connect(rows, &QAbstractItemModel::modelReset, this, &DeviceTable::FitColumns);
  FitColumns();
}

void DeviceTable::FitColumns() {
  for (int column = 0; column < model()->columnCount(); ++column) {
    if (column != DeviceRows::kListedAs) resizeColumnToContents(column);
  }
}

int DeviceTable::CellWidth(const QString& text) const {
  // As the item delegate measures a cell of the table, plus the grid line beside it.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = text;
  const QSize cell = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
  return cell.width() + (showGrid() ? 1 : 0);
}

int DeviceTable::sizeHintForColumn(int column) const {
  const int contents = QTableView::sizeHintForColumn(column);
  switch (column) {
    case DeviceRows::kLocation:
      return std::max(contents, CellWidth(kTypicalLocation));
    case DeviceRows::kSerial:
      return std::max(contents, CellWidth(kTypicalSerial));
    case DeviceRows::kStop: {
      const QPushButton button(stopText_);
      return std::max(contents, button.sizeHint().width() + (showGrid() ? 1 : 0));
    }
    default:
      return contents;
  }
}

}  // namespace tovikdfu::station_app
