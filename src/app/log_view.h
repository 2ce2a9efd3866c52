#pragma once

#include <QTextEdit>

#include "oplog/log_renderer.h"

namespace tovikdfu::app {

// The dialog's log: read-only for the operator (who can select and copy), written by applying
// the renderer's styled pieces.
class LogView : public QTextEdit {
 public:
  explicit LogView(QWidget* parent = nullptr);

  // Empties the log if the record asks for it, appends its pieces each in its own format, and
  // asks for the newest line to be scrolled into view. A line break is held back until something
  // follows it, so that the log never ends in an empty line: scrolled to the end, the view ends
  // on the last line written.
  void Apply(const RenderedRecord& record);

 private:
  int heldLineBreaks_ = 0;
};

}  // namespace tovikdfu::app
