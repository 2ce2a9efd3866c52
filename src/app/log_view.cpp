#include "app/log_view.h"

#include <QScrollBar>
#include <QTextCursor>

#include "oplog/log_record.h"

namespace tovikdfu::app {

LogView::LogView(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void LogView::Apply(const RenderedRecord& record) {
  if (record.clear) {
    clear();
    heldLineBreaks_ = 0;
  }
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  for (const StyledPiece& piece : record.pieces) {
    if (piece.text == "\n") {
      ++heldLineBreaks_;
      continue;
    }
    for (; heldLineBreaks_ > 0; --heldLineBreaks_) cursor.insertBlock();
    // Only these six properties are set; everything else stays as the document has it.
    QTextCharFormat format;
    format.setFontFamilies(
        {QString::fromLatin1(kLogFace.data(), static_cast<int>(kLogFace.size()))});
    format.setFontPointSize(piece.points);
    format.setForeground(QColor(RedOf(piece.color), GreenOf(piece.color), BlueOf(piece.color)));
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    cursor.insertText(QString::fromStdString(piece.text), format);
  }
  // Posted rather than done here, so that a burst of lines scrolls once the layout has caught up.
  QMetaObject::invokeMethod(
      this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); },
      Qt::QueuedConnection);
}

}  // namespace tovikdfu::app
