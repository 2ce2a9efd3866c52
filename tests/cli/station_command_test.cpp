// tovikdfu-cli station without a terminal: every line behind its device's identity, a result
// line per device, one summary line, and the exit status the devices' results call for.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/exit_status.h"
#include "protocol/frames.h"
#include "support/in_process_dongles.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;

class StationCommandTest : public ::testing::Test {
 protected:
  testing::InProcessDongles dongles_{"station"};
};

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

TEST_F(StationCommandTest, EachLineNamesItsDeviceAndASummaryEnds) {
  dongles_.AddDevice("sc-a", "SN0042", "1-1.4");
  dongles_.AddDevice("sc-b", "", "1-1.5");   // no serial number: the location alone
  dongles_.AddDevice("sc-c", "SN0044", "");  // unknown location: the serial number alone
  StationRequest request;
  request.package = dongles_.tool;
  const auto [status, out, err] = dongles_.Station(request);
  ASSERT_EQ(status, kExitSuccess) << out << err;
  EXPECT_EQ(err, "");

  for (const std::string prefix : {"[1-1.4 SN0042] ", "[1-1.5] ", "[SN0044] "}) {
    SCOPED_TRACE(prefix);
    const std::vector<std::string> lines = LinesStartingWith(out, prefix);
    ASSERT_GE(lines.size(), 4u);
    // The device's own lines in their own order, whatever the others printed between them.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << lines[0];
    EXPECT_EQ(lines[1], "1.Open USB Device");
    const auto download = std::find(lines.begin(), lines.end(), "6.Download Firmware program");
    const auto success = std::find(lines.begin(), lines.end(), "10.Upgrade Success");
    EXPECT_LT(download, success);
    EXPECT_EQ(lines.back(), "result: success");
  }
  // Nothing is printed but devices' lines and the summary, which comes last.
  std::istringstream stream(out);
  std::vector<std::string> all;
  for (std::string line; std::getline(stream, line);) all.push_back(line);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(),
            "station: 3 devices, 3 attempts: 3 success, 0 failed, 0 current, 0 stopped, "
            "0 unconfirmed");
  for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i][0], '[') << all[i];
}

TEST_F(StationCommandTest, ExitStatusFollowsTheResults) {
  devsim::DeviceConfig atImageVersion;  // the packed tool's image: version 1.0.0.0
  atImageVersion.appVersion = {1, 0, 0, 0};
  devsim::DeviceConfig noAck;
  noAck.faults = {{CMD_DATA, 0, devsim::Fault::kNoReply}};
  struct Case {
    std::string name;
    std::vector<devsim::DeviceConfig> devices;
    bool skipCurrent;
    fs::path package;  // empty: the fixture's tool
    fs::path record;   // empty: none
    int status;
    std::string summary;  // a text stdout ends with; empty: stdout is empty
    std::string err;      // a text stderr holds
  };
  const Case cases[] = {
      {"all current", {atImageVersion, atImageVersion}, true, {}, {}, kExitSuccess,
       "2 devices, 2 attempts: 0 success, 0 failed, 2 current, 0 stopped, 0 unconfirmed\n", ""},
      {"current without skip is upgraded", {atImageVersion}, false, {}, {}, kExitSuccess,
       "1 device, 1 attempt: 1 success, 0 failed, 0 current, 0 stopped, 0 unconfirmed\n", ""},
      {"one failed", {{}, noAck}, false, {}, {}, kExitFailed,
       "2 devices, 2 attempts: 1 success, 1 failed, 0 current, 0 stopped, 0 unconfirmed\n", ""},
      {"no device", {}, false, {}, {}, kExitUsage, "", "no device of the package is present"},
      {"package refused", {{}}, false, "/nonexistent/tool", {}, kExitRefused, "", "tovikdfu-cli station: "},
      {"record cannot be opened", {{}}, false, {}, "/nonexistent/record.jsonl", kExitFailed, "",
       "tovikdfu-cli station: cannot open the record: /nonexistent/record.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dongles_.RemoveDevices();
    int n = 0;
    for (const devsim::DeviceConfig& config : c.devices) {
      ++n;
      dongles_.AddDevice("sx" + std::to_string(n), "SX" + std::to_string(n),
                         "5-1." + std::to_string(n), config);
    }
    StationRequest request;
    request.package = c.package.empty() ? dongles_.tool : c.package;
    request.skipCurrent = c.skipCurrent;
    request.record = c.record;
    const auto [status, out, err] = dongles_.Station(request);
    EXPECT_EQ(status, c.status) << out << err;
    if (c.summary.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_TRUE(out.ends_with(c.summary)) << out;
    }
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace tovikdfu::cli
