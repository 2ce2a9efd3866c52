// What `station` shows of finished attempts, as a watching session reports them: a device keeps
// its number when it is plugged in again, so devices and attempts are counted apart, and an
// unconfirmed return is shown in its own words and colour and fails the run as a failure does.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/station_lines.h"
#include "cli/station_table.h"
#include "support/terminal_screen.h"

namespace tovikdfu::cli {
namespace {

DeviceEntry Device(std::string location, std::string serial) {
  DeviceEntry entry;
  entry.path = "/dev/hidraw-" + serial;
  entry.identity.location = std::move(location);
  entry.identity.serialNumber = std::move(serial);
  return entry;
}

struct Attempt {
  int device;
  DeviceEntry entry;
  DeviceResult result;
  bool ambiguous = false;
};

// Twins without a location (one comes back unconfirmed), and a device in a known port upgraded,
// unplugged and plugged back to be found current.
const std::vector<Attempt> kTwinsAndAReplug = {
    {0, Device("", "TWIN"), DeviceResult::kUnconfirmed, true},
    {1, Device("2-1.3", "SN7"), DeviceResult::kSuccess},
    {1, Device("2-1.3", "SN7"), DeviceResult::kCurrent},
};

void Tell(StationOutput& output, const std::vector<Attempt>& attempts) {
  for (const Attempt& attempt : attempts) {
    output.DeviceAdded(attempt.device, attempt.entry, attempt.ambiguous);
    DeviceRunReport report;
    report.device = attempt.entry;
    report.identityAmbiguous = attempt.ambiguous;
    report.result = attempt.result;
    output.DeviceFinished(attempt.device, report, RecordWrite::kNoRecord);
  }
}

constexpr const char* kSummary =
    "station: 2 devices, 3 attempts: 1 success, 0 failed, 1 current, 0 stopped, 1 unconfirmed\n";

TEST(StationOutputTest, LinesShowAnUnconfirmedReturnAndCountDevicesApartFromAttempts) {
  std::ostringstream out, err;
  StationLines lines(false, out);
  Tell(lines, kTwinsAndAReplug);
  EXPECT_EQ(lines.End(out, err), kExitFailed);
  EXPECT_EQ(out.str(), std::string("[TWIN] result: unconfirmed, identity ambiguous\n"
                                   "[2-1.3 SN7] result: success\n"
                                   "[2-1.3 SN7] result: current\n") +
                           kSummary);
  EXPECT_EQ(err.str(), "");
}

TEST(StationOutputTest, TableShowsAnUnconfirmedReturnInItsOwnColourAndCountsIt) {
  std::ostringstream out, err;
  StationTable table(out, 4096, "Download Firmware program", {});
  Tell(table, kTwinsAndAReplug);
  table.Draw();
  EXPECT_EQ(table.End(out, err), kExitFailed);

  // A terminal starts each new line at its first column.
  const std::string shown = std::regex_replace(out.str(), std::regex("\n"), "\r\n");
  const std::vector<std::string> screen = testing::ScreenLines(shown);
  ASSERT_EQ(screen.size(), 5u) << out.str();
  EXPECT_TRUE(screen[1].starts_with("-")) << screen[1];
  EXPECT_TRUE(screen[1].ends_with("unconfirmed, identity ambiguous")) << screen[1];
  EXPECT_TRUE(screen[2].starts_with("2-1.3")) << screen[2];
  EXPECT_TRUE(screen[2].ends_with("current")) << screen[2];
  EXPECT_TRUE(screen[3].starts_with("done 0  failed 0  current 1  running 0  unconfirmed 1  |"))
      << screen[3];
  EXPECT_EQ(screen[4] + "\n", kSummary);
  // Magenta, where a success would be green.
  EXPECT_NE(out.str().find("\x1b[35munconfirmed\x1b[0m"), std::string::npos) << out.str();
}

// A watching station whose look cannot list the system's devices says so while it lasts, and
// that listing works again once it does; the rows stay as the last look that could list saw them.
TEST(StationOutputTest, AWatchSaysWhileTheSystemCannotListItsDevices) {
  const std::string failure = "the HID service does not answer";
  {
    std::ostringstream out;
    StationLines lines(false, out);
    lines.ListingFailed(failure);
    lines.ListingFailed("");
    EXPECT_EQ(out.str(), "station: the system's HID devices cannot be listed: " + failure +
                             "\nstation: the system's HID devices can be listed again\n");
  }
  std::ostringstream out;
  StationTable table(out, 4096, "Download Firmware program", {});
  Tell(table, {kTwinsAndAReplug[1]});
  const auto screen = [&] {
    return testing::ScreenLines(std::regex_replace(out.str(), std::regex("\n"), "\r\n"));
  };
  table.ListingFailed(failure);
  table.Draw();
  std::vector<std::string> shown = screen();
  ASSERT_EQ(shown.size(), 4u) << out.str();
  EXPECT_TRUE(shown[1].ends_with("success")) << shown[1];
  EXPECT_EQ(shown[3], "the system's HID devices cannot be listed: " + failure);
  table.ListingFailed("");
  table.Draw();
  shown = screen();
  ASSERT_EQ(shown.size(), 3u) << out.str();
  EXPECT_TRUE(shown[2].starts_with("done 1")) << shown[2];
}

TEST(StationOutputTest, ExitStatusFollowsEveryAttempt) {
  using enum DeviceResult;
  const struct {
    std::vector<DeviceResult> results;
    int status;
  } cases[] = {
      {{}, kExitSuccess},
      {{kSuccess, kCurrent}, kExitSuccess},
      {{kSuccess, kUnconfirmed}, kExitFailed},
      {{kFailed, kSuccess}, kExitFailed},
      {{kUnconfirmed, kStopped}, kExitStopped},
  };
  for (const auto& c : cases) {
    std::vector<Attempt> attempts;
    for (const DeviceResult result : c.results) {
      const int device = static_cast<int>(attempts.size());
      attempts.push_back({device, Device("1-1." + std::to_string(device + 1), "X"), result});
    }
    std::ostringstream out, err;
    StationLines lines(false, out);
    Tell(lines, attempts);
    EXPECT_EQ(lines.End(out, err), c.status) << out.str();
  }
}

}  // namespace
}  // namespace tovikdfu::cli
