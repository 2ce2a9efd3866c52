#include "app/dialog_fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>

namespace tovikdfu::app {

QFont CellFont(FontCell cell, QFont::Weight weight, const QFont& face) {
  QFont font(QString::fromLatin1(kDialogFace));
  font.setWeight(weight);
  // Sizes are asked for as a cell height, the way the window system's font mapper takes them;
  // Qt sizes a font by its em, so the size is scaled by how the face's cell relates to it,
  // taken from a font of the same face that is loaded already.
  const QFontMetricsF metrics(face);
  const qreal points = QFontInfo(face).pointSizeF();
  if (cell.height <= 0 || points <= 0 || metrics.height() <= 0) return font;
  const qreal scale = cell.height / metrics.height();
  font.setPointSizeF(points * scale);
  const qreal averageWidth = metrics.averageCharWidth() * scale;
  if (cell.width > 0 && averageWidth > 0) {
    font.setStretch(std::clamp(qRound(cell.width * 100 / averageWidth), 50, 200));
  }
  return font;
}

DialogFonts CreateFonts(const FontCells& cells, const QFont& face) {
  return {
      CellFont(cells.small, QFont::Normal, face),  CellFont(cells.small, QFont::Bold, face),
      CellFont(cells.medium, QFont::Normal, face), CellFont(cells.medium, QFont::Bold, face),
      CellFont(cells.large, QFont::Bold, face),
  };
}

}  // namespace tovikdfu::app
