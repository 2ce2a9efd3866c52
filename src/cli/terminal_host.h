#pragma once

#include <ostream>
#include <stop_token>

#include "oplog/log_renderer.h"
#include "protocol/operation_host.h"

namespace tovikdfu::cli {

// Runs a device operation in a terminal: the log lines on `out` as they are rendered (coloured
// when `out` is a terminal), a progress bar on `err` when that is a terminal. Both streams may
// share one screen, so the bar is drawn only on a line of its own: while a log line waits for
// the rest of its text, the bar stays away, since its carriage return would wipe that line.
class TerminalHost : public OperationHost {
 public:
  struct Options {
    bool colours = false;
    bool progressBar = false;
  };
  TerminalHost(std::ostream& out, std::ostream& err, Options options, int selectedIndex,
               std::stop_token stop)
      : out_(out), err_(err), options_(options), selectedIndex_(selectedIndex), stop_(stop) {}

  void SendLog(const LogRecord& record) override;
  void BeginLogOperation() override;
  void ShowProgress(int percent) override;
  void DeviceListRefilled(const DeviceList& list) override;
  int SelectedIndex() const override { return selectedIndex_; }
  std::stop_token StopToken() const override { return stop_; }

  // Ends the progress bar's line, if one is shown.
  void FinishProgress();

 private:
  std::ostream& out_;
  std::ostream& err_;
  Options options_;
  int selectedIndex_;
  std::stop_token stop_;
  void DrawBar();

  LogState state_;
  bool barWanted_ = false;  // a figure has been shown since the last FinishProgress
  bool barShown_ = false;   // the bar stands on the screen now
  bool lineOpen_ = false;   // the log's last line waits for the rest of its text
  int percent_ = 0;
};

}  // namespace tovikdfu::cli
