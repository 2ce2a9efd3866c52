// tovikdfu-cli upgrade in a terminal, read off the screen as a person sees it: the progress
// bar on stderr shares the screen with the log on stdout and must not wipe any of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/emulated_workspace.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_screen.h"

namespace tovikdfu {
namespace {

// The log with what differs from run to run (the date, the times taken) made alike, and without
// the spaces at line ends, which nobody sees.
std::vector<std::string> Comparable(std::vector<std::string> lines) {
  static const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  static const std::regex seconds(R"(\(\d+(\.\d+)?s\))");
  for (std::string& line : lines) {
    line = std::regex_replace(std::regex_replace(line, date, "DATE"), seconds, "(Ts)");
    line.erase(line.find_last_not_of(' ') + 1);
  }
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(TerminalUpgrade, TheScreenShowsTheWholeLog) {
  // A product id of this run's own: the devices' in-use locks are system-wide.
  const testing::EmulatedWorkspace workspace(
      "e2e-terminal", static_cast<std::uint16_t>(0x1000 + ::getpid() % 0xE000));
  const testing::DevsimProcess devsim(workspace, {});
  const std::vector<std::string> upgrade = workspace.CliArguments("upgrade");

  testing::ChildProcess piped(upgrade);  // the log alone: no terminal, so no bar
  ASSERT_EQ(piped.Wait(), 0) << piped.output();
  const testing::TerminalRun onScreen = testing::RunInPseudoTerminal(upgrade, 110);
  ASSERT_EQ(onScreen.status, 0) << onScreen.output;

  const std::vector<std::string> log = Comparable(Lines(piped.output()));
  ASSERT_NE(std::find(log.begin(), log.end(), ": => Firmware Information: App"), log.end())
      << piped.output();  // a label that waits on its line for its value
  EXPECT_EQ(Comparable(testing::ScreenLines(onScreen.output)), log) << onScreen.output;
  EXPECT_NE(onScreen.output.find("\r[" + std::string(40, '#') + "] 100%"), std::string::npos)
      << onScreen.output;  // the bar was there on the way
}

}  // namespace
}  // namespace tovikdfu
