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
  out_ << TerminalText(RenderLogRecord(record, state_, MonotonicMilliseconds()), options_.colours)
       << std::flush;
  if (barShown_) ShowProgress(percent_);
}

void TerminalHost::BeginLogOperation() {
  state_.stepNumber = 1;
  state_.startTick = MonotonicMilliseconds();
}

void TerminalHost::ShowProgress(int percent) {
  percent_ = percent;
  if (!options_.progressBar) return;
  const int filled = percent * kBarWidth / 100;
  err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] " << percent << "%"
       << std::flush;
  barShown_ = true;
}

void TerminalHost::FinishProgress() {
  if (barShown_) err_ << kEraseLine << std::flush;
  barShown_ = false;
}

void TerminalHost::DeviceListRefilled(const DeviceList& list) {
  selectedIndex_ = ChooseSelectedIndex(selectedIndex_, list.count());
}

}  // namespace tovikdfu::cli
