#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovikdfu::testing {

// The lines a terminal shows once `output` has been written to it, as a person reads them:
// text overwrites what stands at the cursor, "\r" returns to the line's start, "\n" moves one
// line down, "ESC [ n A" moves n lines up, "ESC [ K" erases to the end of the line, "ESC [ J"
// to the end of the screen, and other control sequences (colours) leave the text alone. Lines do not wrap: give the terminal enough columns. Trailing spaces
// and empty lines at the bottom are dropped.
std::vector<std::string> ScreenLines(std::string_view output);

}  // namespace tovikdfu::testing
