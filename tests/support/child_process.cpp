/*
 * Starts a program with its stdout on a pipe and gathers what it prints in output_. ReadSome does
 * the pipe reading for both waits: WaitForOutput calls it until a text turns up, Wait until the
 * output ends, after which it reaps the child. The destructor sends SIGTERM and waits unless Wait
 * has already run.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace tovikdfu::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so arguments[0] must be the program's path.
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's own write end has to go as well, or the pipe would never report its end and Wait
  // would loop forever.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  stdout_ = pipeEnds[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
}

ChildProcess::~ChildProcess() {
  if (!exited_) {
    Signal(SIGTERM);
    Wait();
  }
  ::close(stdout_);
}

bool ChildProcess::ReadSome(int timeoutMs) {
  pollfd readable{stdout_, POLLIN, 0};
  // A time-out counts as "still open", so callers keep polling.
  if (::poll(&readable, 1, timeoutMs) <= 0) return true;
  char chunk[4096];
  const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
  if (n <= 0) return false;  // end of output
  output_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || !ReadSome(20)) {
      return output_.find(text) != std::string::npos;
    }
  }
  return true;
}

void ChildProcess::Signal(int signal) const { ::kill(pid_, signal); }

int ChildProcess::Wait() {
  while (ReadSome(100)) {
  }  // until the child's end of the pipe closes, at its exit
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  exited_ = true;
  // A child ended by SIGTERM (15) gives 143.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

}  // namespace tovikdfu::testing
