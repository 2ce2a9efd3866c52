#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "oplog/log_renderer.h"
#include "protocol/operation_host.h"

namespace tovikdfu {

// A numbered step's text without the trailing spaces some have, which a reader would not see.
std::string StepName(const std::string& text);

// Receives what one device run shows. Threads: called from that device's own thread only, so
// an implementation that serves several runs must serialise them itself, and must return soon:
// the device waits meanwhile, though no other does.
class DeviceRunSink {
 public:
  virtual ~DeviceRunSink() = default;
  // One finished log line, as the renderer styles it, without its line break.
  virtual void LineShown(const std::vector<StyledPiece>& line) = 0;
  virtual void ProgressShown(int percent) = 0;
  // A numbered step has begun; `name` as StepName gives it.
  virtual void StepShown(const std::string& name) = 0;
};

// The OperationHost of one device run: keeps the device's log lines, its failure lines and the
// step they belong to, selects the run's own device in its own list view (which lists no other),
// and passes lines and progress on to a sink. Threads: used by the run's thread only.
class DeviceRunHost : public OperationHost {
 public:
  // `othersKnown`: the station's other devices, present or not, which the restart wait must
  // not take for this one.
  DeviceRunHost(std::string devicePath, std::function<std::vector<KnownDevice>()> othersKnown,
                std::stop_token stop, DeviceRunSink& sink)
      : devicePath_(std::move(devicePath)),
        othersKnown_(std::move(othersKnown)),
        stop_(std::move(stop)),
        sink_(sink) {}

  void SendLog(const LogRecord& record) override;
  void BeginLogOperation() override;
  void ShowProgress(int percent) override;
  void DeviceListRefilled(const DeviceList& list) override;
  int SelectedIndex() const override { return selectedIndex_; }
  std::stop_token StopToken() const override { return stop_; }
  std::vector<KnownDevice> OtherDevicesKnown() const override { return othersKnown_(); }

  // Adds a line of the station's own (such as the ambiguity note), in the label colour.
  void AddNote(const std::string& text);

  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<std::string>& failureLines() const { return failureLines_; }
  // The name of the numbered step that showed the first failure line; empty before one.
  const std::string& failedStep() const { return failedStep_; }
  // The names of every numbered step shown so far, in order, without trailing spaces.
  const std::vector<std::string>& steps() const { return steps_; }

 private:
  void EndLine();

  std::string devicePath_;
  std::function<std::vector<KnownDevice>()> othersKnown_;
  std::stop_token stop_;
  DeviceRunSink& sink_;
  int selectedIndex_ = 0;
  LogState state_;
  std::vector<StyledPiece> line_;  // the open line's pieces
  bool lineFailed_ = false;        // the open line holds a piece in the failure colour
  std::vector<std::string> lines_;
  std::vector<std::string> failureLines_;
  std::vector<std::string> steps_;
  std::string failedStep_;
};

}  // namespace tovikdfu
