/*
 * Interleaves log output with a progress bar on one screen. A log record erases a shown bar,
 * prints its text and redraws the bar if one is still wanted, while progress calls redraw it in
 * place. An open log line holds the bar back until a later record closes it.
 */
#include "cli/terminal_host.h"

#include <string>

#include "oplog/terminal_log.h"
#include "transport/device_text.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu::cli {
namespace {

constexpr int kBarWidth = 40;
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

void TerminalHost::SendLog(const LogRecord& record) {
  // The bar shares the screen with the log: take it away, print, draw it again.
  if (barShown_) err_ << kEraseLine << std::flush;
  barShown_ = false;
  const RenderedRecord rendered = RenderLogRecord(record, state_, MonotonicMilliseconds());
  out_ << TerminalText(rendered, options_.colours) << std::flush;
  lineOpen_ = LeavesLineOpen(rendered, lineOpen_);
  if (barWanted_) DrawBar();
}

void TerminalHost::BeginLogOperation() {
  // Numbering restarts at 1 and startTick becomes the zero point of elapsed times; the character
  // count carries on.
  state_.stepNumber = 1;
  state_.startTick = MonotonicMilliseconds();
}

void TerminalHost::ShowProgress(int percent) {
  percent_ = percent;
  barWanted_ = options_.progressBar;
  if (barWanted_) DrawBar();
}

void TerminalHost::DrawBar() {
  if (lineOpen_) return;  // drawn again once the log ends that line
  // Integer division rounds down: 37 percent gives 14 '#' and 26 dots. The percentage is expected
  // within 0..100, so neither count goes negative.
  const int filled = percent_ * kBarWidth / 100;
  err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] " << percent_
       << "%" << std::flush;
  barShown_ = true;
}

void TerminalHost::FinishProgress() {
  if (barShown_) err_ << kEraseLine << std::flush;
  barShown_ = false;
  barWanted_ = false;
}

void TerminalHost::DeviceListRefilled(const DeviceList& list) {
  selectedIndex_ = ChooseSelectedIndex(selectedIndex_, list.count());
}

}  // namespace tovikdfu::cli
