/*
 * Paints progress cells and coloured result cells itself and leaves the rest to
 * QStyledItemDelegate. Both drawings start from PaintBackground, so that a selected row looks
 * selected beneath them, and take what they show from the model's roles, with a foreground value
 * as the sign of an unplugged device. sizeHint asks for the room these drawings need, and the
 * table's column fitting takes its widths from there.
 */
#include "station_app/row_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include "station_app/device_rows.h"

namespace tovikdfu::station_app {
namespace {

constexpr int kBadgeMargin = 3;
constexpr int kBadgePadding = 8;
constexpr int kMinimumBarWidth = 120;

// Any text colour from the model counts as unplugged, so one given for another reason would also
// pale the badge and disable the bar.
bool Unplugged(const QModelIndex& index) {
  return index.data(Qt::ForegroundRole).isValid();
}

}  // namespace

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
  if (index.column() == DeviceRows::kProgress) {
    PaintProgress(painter, option, index);
    return;
  }
  const QColor badge = index.data(DeviceRows::kBadgeColourRole).value<QColor>();
  if (index.column() == DeviceRows::kResult && badge.isValid()) {
    PaintBadge(painter, option, index, badge);
    return;
  }
  QStyledItemDelegate::paint(painter, option, index);
}

QStyle* RowDelegate::PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // initStyleOption has just filled in the index's text; left there, it would be drawn beneath the
  // bar or the badge.
  background.text.clear();
  QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
  return style;
}

void RowDelegate::PaintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const QWidget* widget = option.widget;
  QStyle* style = PaintBackground(painter, option, index);

  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = index.data(DeviceRows::kPercentRole).toInt();
  bar.text = index.data(Qt::DisplayRole).toString();
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state = QStyle::State_Horizontal;
  if (!Unplugged(index)) bar.state |= QStyle::State_Enabled;
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

void RowDelegate::PaintBadge(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index, const QColor& colour) const {
  PaintBackground(painter, option, index);

  const QString text = index.data(Qt::DisplayRole).toString();
  const QFontMetrics metrics(option.font);
  QRect badge = option.rect.adjusted(kBadgeMargin, kBadgeMargin, -kBadgeMargin, -kBadgeMargin);
  // The badge is as wide as its text and padding but stays in the cell: text 40 wide in a cell 100
  // wide gives min(94, 56) = 56; in a cell 50 wide the badge is 44 and the text is elided to 36.
  badge.setWidth(std::min(badge.width(), metrics.horizontalAdvance(text) + 2 * kBadgePadding));
  QColor fill = colour;
  if (Unplugged(index)) fill.setAlpha(110);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(fill);
  painter->drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
  painter->setPen(Qt::white);
  painter->setFont(option.font);
  painter->drawText(badge, Qt::AlignCenter,
                    metrics.elidedText(text, Qt::ElideRight, badge.width() - kBadgePadding));
  painter->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (index.column() == DeviceRows::kProgress)
    size.setWidth(std::max(size.width(), kMinimumBarWidth));
  // The badge's margin and padding on both sides, 2 * (3 + 8) = 22: text 40 wide needs 62.
  if (index.column() == DeviceRows::kResult) size.rwidth() += 2 * (kBadgeMargin + kBadgePadding);
  return size;
}

}  // namespace tovikdfu::station_app
