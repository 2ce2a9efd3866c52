/*
 * Runs a program on a pseudo-terminal of a chosen width and gathers its output and exit status.
 * The first argument is the program's path, since execv does not search PATH, and a program that
 * cannot be started shows up as status 127.
 */
#include "support/pseudo_terminal.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tovikdfu::testing {

TerminalRun RunInPseudoTerminal(const std::vector<std::string>& arguments, int columns) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(columns);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  char chunk[4096];
  for (;;) {  // until the last holder of the terminal's other end has gone (EIO)
    const ssize_t n = ::read(terminal, chunk, sizeof chunk);
    if (n > 0) {
      run.output.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(terminal);
  // Waiting comes after the reading, as a child blocked on a full terminal would never exit.
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  // A child killed by signal 9 gives 137, as in a shell.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return run;
}

}  // namespace tovikdfu::testing
