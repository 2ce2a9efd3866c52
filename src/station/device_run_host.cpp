#include "station/device_run_host.h"

#include "oplog/terminal_log.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {

std::string StepName(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void DeviceRunHost::SendLog(const LogRecord& record) {
  const RenderedRecord rendered = RenderLogRecord(record, state_, MonotonicMilliseconds());
  if (rendered.clear) {
    // A reconnection starts the log again: what failed before it is no longer the reason.
    failureLines_.clear();
    failedStep_.clear();
  }
  // A numbered step in the failure colour is an outcome ("Upgrade Fail"), not a step.
  if (record.level == 1 && record.color != kFailureColour) {
    steps_.push_back(StepName(record.text));
    sink_.StepShown(steps_.back());
  }
  for (const StyledPiece& piece : rendered.pieces) {
    if (piece.text == "\n") {
      EndLine();
      continue;
    }
    if (piece.color == kFailureColour && !piece.text.empty()) lineFailed_ = true;
    line_.push_back(piece);
  }
}

void DeviceRunHost::EndLine() {
  const std::string text = TerminalText({false, line_}, false);
  lines_.push_back(text);
  if (lineFailed_) {
    if (failureLines_.empty() && !steps_.empty()) failedStep_ = steps_.back();
    failureLines_.push_back(text);
  }
  sink_.LineShown(line_);
  line_.clear();
  lineFailed_ = false;
}

void DeviceRunHost::AddNote(const std::string& text) {
  SendLog({text, kLabelColour, 1, 0, 0, 0});
}

void DeviceRunHost::BeginLogOperation() {
  state_.stepNumber = 1;
  state_.startTick = MonotonicMilliseconds();
}

void DeviceRunHost::ShowProgress(int percent) { sink_.ProgressShown(percent); }

void DeviceRunHost::DeviceListRefilled(const DeviceList& list) {
  // The run's view lists its own device or nothing; with nothing, the open finds no device.
  selectedIndex_ = 0;
  for (int i = 0; i < list.count(); ++i) {
    if (list.entries()[static_cast<std::size_t>(i)].path == devicePath_) selectedIndex_ = i;
  }
}

}  // namespace tovikdfu
