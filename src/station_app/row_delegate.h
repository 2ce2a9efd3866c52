#pragma once

#include <QStyledItemDelegate>

namespace tovikdfu::station_app {

// Draws a row's progress as a bar with its figure, and its result as a coloured badge; a row
// whose device is unplugged draws its badge paler, as it draws its text grey.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // The cell's background (the selection's, as any other cell of the row) without its text.
  QStyle* PaintBackground(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const;
  void PaintProgress(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
  void PaintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const QColor& colour) const;
};

}  // namespace tovikdfu::station_app
