#pragma once

#include <string>

#include "oplog/log_renderer.h"

namespace tovikdfu {

// A rendered record as terminal text: plain, or with 24-bit ANSI colours (black, the labels'
// colour, is left to the terminal's own foreground, and the larger size shows as bold). A
// terminal cannot unprint, so emptying the log prints nothing.
std::string TerminalText(const RenderedRecord& rendered, bool colours);

}  // namespace tovikdfu
