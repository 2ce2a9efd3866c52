#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tovikdfu::testing {

// A program started for a test, its stdout collected; killed (SIGTERM) when destroyed.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads stdout until it contains `text` or `timeout` passes; true when it appeared.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  // Waits for the exit (collecting the rest of stdout); the exit status, or 128 + signal.
  int Wait();
  const std::string& output() const { return output_; }
  int pid() const { return pid_; }

 private:
  bool ReadSome(int timeoutMs);

  int pid_ = -1;
  int stdout_ = -1;
  std::string output_;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace tovikdfu::testing
