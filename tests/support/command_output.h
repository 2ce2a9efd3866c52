#pragma once

#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace tovikdfu::testing {

// What one of the companion program's commands, run in this process, returned and wrote.
struct CommandOutput {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` on two streams of its own, as the program runs it on stdout and stderr.
inline CommandOutput RunCommand(
    const std::function<int(std::ostream& out, std::ostream& err)>& command) {
  std::ostringstream out, err;
  const int status = command(out, err);
  return {status, out.str(), err.str()};
}

}  // namespace tovikdfu::testing
