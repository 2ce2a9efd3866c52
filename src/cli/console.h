#pragma once

// The console the companion program runs in: whether its output goes to a terminal, the
// terminal's size, and Ctrl-C.

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tovikdfu::cli {

// Sets the console up for the program's output (on Windows: UTF-8 and colour codes); call once
// before writing.
void PrepareConsole();

// The program's arguments in UTF-8, the program's name first. On Windows `argv` is in the
// system's code page, which cannot hold every caption or file name: they are taken from the
// command line as the system keeps it instead.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Whether standard output, or standard error, is a terminal that shows colour codes.
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

struct TerminalSize {
  std::size_t columns = 0;
  std::size_t rows = 0;
};
// The size of the terminal standard output writes to, when it is one.
std::optional<TerminalSize> StandardOutputSize();

// While it lives, Ctrl-C (and SIGTERM, or on Windows Ctrl-Break) asks the token to stop instead
// of ending the program.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  std::stop_token token() const;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace tovikdfu::cli
