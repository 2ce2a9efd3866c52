// versions and upgrade pick their device by serial number or location instead of an index.

#include <gtest/gtest.h>

#include "cli/exit_status.h"
#include "support/in_process_dongles.h"

namespace tovikdfu::cli {
namespace {

class DeviceSelectionTest : public ::testing::Test {
 protected:
  testing::InProcessDongles dongles_{"select"};

  void SetUp() override {
    // Device n runs App version 0.9.0.n, so a versions listing tells which one answered.
    AddDevice(1, "SN0001", "1-1.1");
    AddDevice(2, "SN0002", "1-1.2");
    AddDevice(3, "SHARED", "1-1.3");
    AddDevice(4, "SHARED", "1-1.4");
  }

  void AddDevice(int n, std::string serial, std::string location) {
    devsim::DeviceConfig config;
    config.appVersion = {0, 9, 0, static_cast<std::uint32_t>(n)};
    dongles_.AddDevice("sel" + std::to_string(n), std::move(serial), std::move(location), config);
  }
};

TEST_F(DeviceSelectionTest, ByIdentity) {
  struct Case {
    DeviceIdentity wanted;
    int status;
    std::string out;  // a text stdout must hold
    std::string err;  // a text stderr must hold
  };
  const std::string kNone = "1.Open USB Device\n: => The USB device is occupied or does not exist.";
  const Case cases[] = {
      {{"SN0002", ""}, kExitSuccess, "App Firmware Version: 0x0009000000000002", ""},
      {{"", "1-1.4"}, kExitSuccess, "App Firmware Version: 0x0009000000000004", ""},
      {{"SHARED", "1-1.3"}, kExitSuccess, "App Firmware Version: 0x0009000000000003", ""},
      {{"SN0009", ""}, kExitFailed, kNone, ""},
      {{"", "1-1.9"}, kExitFailed, kNone, ""},
      {{"SHARED", ""}, kExitUsage, "",
       "tovikdfu-cli versions: 2 devices have serial number SHARED and cannot be told apart; "
       "select one with --location\n"},
  };
  for (const Case& c : cases) {
    OperationRequest request;
    request.package = dongles_.tool;
    request.wanted = c.wanted;
    const testing::CommandOutput run = dongles_.Operation(request);
    EXPECT_EQ(run.status, c.status) << c.wanted.serialNumber << "@" << c.wanted.location << "\n"
                                    << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.status == kExitUsage) {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace tovikdfu::cli
