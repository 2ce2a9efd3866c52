/*
 * Answers the console questions from the standard descriptors, and turns signals into a stop
 * request through a polling thread.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

#include "cli/console.h"

namespace tovikdfu::cli {

void PrepareConsole() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}
bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::optional<TerminalSize> StandardOutputSize() {
  winsize screen{};
  // Fails when standard output is no terminal, which gives the empty result.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &screen) != 0) return std::nullopt;
  return TerminalSize{screen.ws_col, screen.ws_row};
}

// The signals are blocked in every thread and taken by a thread of their own, which asks the
// running operation to stop.
struct StopOnSignals::Watch {
  sigset_t signals{};
  std::stop_source source;
  // Declared last, so it is destroyed first: the thread is joined before the signal set and stop
  // source it uses disappear.
  std::jthread watcher;
};

StopOnSignals::StopOnSignals() : watch_(std::make_unique<Watch>()) {
  sigemptyset(&watch_->signals);
  sigaddset(&watch_->signals, SIGINT);
  sigaddset(&watch_->signals, SIGTERM);
  // Must precede the thread's start, as new threads inherit the mask; a thread started earlier
  // keeps its own.
  pthread_sigmask(SIG_BLOCK, &watch_->signals, nullptr);
  watch_->watcher = std::jthread([watch = watch_.get()](std::stop_token done) {
    const timespec poll{0, 50'000'000};
    while (!done.stop_requested()) {
      // A timeout returns -1, so `done` is checked at least about every 50 ms, which bounds the
      // destructor's wait.
      if (sigtimedwait(&watch->signals, nullptr, &poll) > 0) watch->source.request_stop();
    }
  });
}

StopOnSignals::~StopOnSignals() = default;

std::stop_token StopOnSignals::token() const {
  return watch_->source.get_token();
}

}  // namespace tovikdfu::cli
