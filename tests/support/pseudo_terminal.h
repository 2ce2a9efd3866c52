#pragma once

#include <string>
#include <vector>

namespace tovikdfu::testing {

struct TerminalRun {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // every byte the program wrote to the terminal, stdout and stderr alike
};

// Runs a program with stdin, stdout and stderr on one new pseudo-terminal of `columns`
// columns, as in a terminal window, and collects what it writes until it exits.
TerminalRun RunInPseudoTerminal(const std::vector<std::string>& arguments, int columns);

}  // namespace tovikdfu::testing
