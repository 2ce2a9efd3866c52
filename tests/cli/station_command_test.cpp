// tovikdfu-cli station without a terminal: every line behind its device's identity, a result
// line per device, one summary line, and the exit status the devices' results call for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/station_command.h"
#include "devsim/in_process_device.h"
#include "protocol/frames.h"
#include "support/dongle_interface.h"
#include "support/packed_tool.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;

class StationCommandTest : public ::testing::Test {
 protected:
  fs::path tool_ = fs::path(::testing::TempDir()) / ("station-tool-" + std::to_string(::getpid()));
  InProcessBackend backend_;
  std::vector<std::unique_ptr<devsim::InProcessDevice>> devices_;

  void SetUp() override {
    PackageSettings settings;
    settings.vendorId = 0x1915;
    settings.productId = 0x520F;
    settings.filter = "&MI_02";
    settings.language = 1;
    testing::WritePackedTool(tool_, settings);
  }
  void TearDown() override { fs::remove(tool_); }

  void AddDevice(const std::string& node, std::string serial, std::string location,
                 devsim::DeviceConfig config = {}) {
    HidInterfaceInfo info = testing::DongleInterface("&mi_02", node, "Acme", "Dongle");
    info.serialNumber = std::move(serial);
    info.location = std::move(location);
    devices_.push_back(std::make_unique<devsim::InProcessDevice>(backend_, info, config));
  }

  int Run(StationRequest request, std::string& out, std::string& err) {
    std::ostringstream outStream, errStream;
    const int status = RunStation(request, backend_, {}, outStream, errStream);
    out = outStream.str();
    err = errStream.str();
    return status;
  }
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
  AddDevice("sc-a", "SN0042", "1-1.4");
  AddDevice("sc-b", "", "1-1.5");    // no serial number: the location alone
  AddDevice("sc-c", "SN0044", "");   // unknown location: the serial number alone
  StationRequest request;
  request.package = tool_;
  std::string out, err;
  ASSERT_EQ(Run(request, out, err), kExitSuccess) << out << err;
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
    devices_.clear();
    int n = 0;
    for (const devsim::DeviceConfig& config : c.devices) {
      ++n;
      AddDevice("sx" + std::to_string(n), "SX" + std::to_string(n), "5-1." + std::to_string(n),
                config);
    }
    StationRequest request;
    request.package = c.package.empty() ? tool_ : c.package;
    request.skipCurrent = c.skipCurrent;
    request.record = c.record;
    std::string out, err;
    EXPECT_EQ(Run(request, out, err), c.status) << out << err;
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
