#pragma once

#include <string>

#include "oplog/log_renderer.h"

namespace tovikdfu {

// A rendered record as terminal text: plain, or with 24-bit ANSI colours (black, the labels'
// colour, is left to the terminal's own foreground, and the larger size shows as bold). A
// terminal cannot unprint, so emptying the log prints nothing.
std::string TerminalText(const RenderedRecord& rendered, bool colours);

// Whether the terminal's line is left open (not ended by a line break) after `rendered` is
// printed on a line that `wasOpen` says was open before: a label may wait there for its value.
bool LeavesLineOpen(const RenderedRecord& rendered, bool wasOpen);

}  // namespace tovikdfu
