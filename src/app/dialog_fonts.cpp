#include "app/dialog_fonts.h"

#include <QFontMetrics>
#include <algorithm>

namespace tovikdfu::app {

QFont CellFont(FontCell cell, QFont::Weight weight) {
  QFont font(QString::fromLatin1(kDialogFace));
  font.setWeight(weight);
  if (cell.height <= 0) return font;
  // Sizes are asked for as a cell height, the way the window system's font mapper takes them;
  // Qt sizes a font by its em, so the size is scaled by how the face's cell relates to it,
  // measured at a large size where rounding does not matter.
  constexpr qreal kReferencePoints = 100;
  font.setPointSizeF(kReferencePoints);
  const QFontMetricsF reference(font);
  font.setPointSizeF(kReferencePoints * cell.height / reference.height());
  const qreal averageWidth = reference.averageCharWidth() * cell.height / reference.height();
  if (cell.width > 0 && averageWidth > 0) {
    font.setStretch(std::clamp(qRound(cell.width * 100 / averageWidth), 50, 200));
  }
  return font;
}

DialogFonts CreateFonts(const FontCells& cells) {
  return {
      CellFont(cells.small, QFont::Normal),
      CellFont(cells.small, QFont::Bold),
      CellFont(cells.medium, QFont::Normal),
      CellFont(cells.medium, QFont::Bold),
      CellFont(cells.large, QFont::Bold),
  };
}

}  // namespace tovikdfu::app
