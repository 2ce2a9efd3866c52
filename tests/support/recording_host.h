#pragma once

#include <functional>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include "oplog/log_renderer.h"
#include "oplog/terminal_log.h"
#include "protocol/operation_host.h"
#include "transport/device_text.h"

namespace tovikdfu::testing {

// An OperationHost that keeps the log as plain text, lines as a window would show them, and
// every progress figure.
class RecordingHost : public OperationHost {
 public:
  int selectedIndex = 0;
  std::stop_source stop;
  std::vector<int> progress;
  std::vector<LogRecord> records;
  // Called after every record is shown; a test can request a stop from it.
  std::function<void(const LogRecord&)> afterRecord;

  void SendLog(const LogRecord& record) override {
    records.push_back(record);
    const RenderedRecord rendered = RenderLogRecord(record, state_, state_.startTick);
    if (rendered.clear) {
      text_.clear();
      colouredText_.clear();
    }
    std::string text = TerminalText(rendered, false);
    text_ += text;
    if (!record.text.empty()) {
      const bool endsLine = text.ends_with('\n');
      if (endsLine) text.pop_back();
      text += "{" + std::to_string(RedOf(record.color)) + "," + std::to_string(GreenOf(record.color)) +
              "," + std::to_string(BlueOf(record.color)) + "}";
      if (endsLine) text += '\n';
    }
    colouredText_ += text;
    if (afterRecord) afterRecord(record);
  }
  void BeginLogOperation() override { state_ = {1, state_.logLength, 0}; }
  void ShowProgress(int percent) override { progress.push_back(percent); }
  void DeviceListRefilled(const DeviceList& list) override {
    selectedIndex = ChooseSelectedIndex(selectedIndex, list.count());
  }
  int SelectedIndex() const override { return selectedIndex; }
  std::stop_token StopToken() const override { return stop.get_token(); }

  // The log's lines with every elapsed time shown as "(t)".
  std::vector<std::string> Lines() const { return SplitLines(text_); }
  // The same lines with each record's colour after its text (and after its elapsed time) as
  // {red,green,blue}: ": => Success (t){0,200,0}".
  std::vector<std::string> ColouredLines() const { return SplitLines(colouredText_); }

 private:
  static std::vector<std::string> SplitLines(const std::string& text) {
    static const std::regex elapsed(R"( \([0-9.]+s\))");
    std::vector<std::string> lines;
    std::string line;
    for (const char c : std::regex_replace(text, elapsed, " (t)")) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  LogState state_;
  std::string text_;
  std::string colouredText_;
};

}  // namespace tovikdfu::testing
