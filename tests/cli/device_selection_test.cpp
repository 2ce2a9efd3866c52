// versions and upgrade pick their device by serial number or location instead of an index.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/operation_commands.h"
#include "devsim/in_process_device.h"
#include "support/dongle_interface.h"
#include "support/packed_tool.h"

namespace tovikdfu::cli {
namespace {

namespace fs = std::filesystem;

class DeviceSelectionTest : public ::testing::Test {
 protected:
  fs::path tool_ = fs::path(::testing::TempDir()) / ("select-tool-" + std::to_string(::getpid()));
  InProcessBackend backend_;
  std::vector<std::unique_ptr<devsim::InProcessDevice>> devices_;

  void SetUp() override {
    PackageSettings settings;
    settings.vendorId = 0x1915;
    settings.productId = 0x520F;
    settings.filter = "&MI_02";
    settings.language = 1;
    testing::WritePackedTool(tool_, settings);
    // Device n runs App version 0.9.0.n, so a versions listing tells which one answered.
    AddDevice(1, "SN0001", "1-1.1");
    AddDevice(2, "SN0002", "1-1.2");
    AddDevice(3, "SHARED", "1-1.3");
    AddDevice(4, "SHARED", "1-1.4");
  }
  void TearDown() override { fs::remove(tool_); }

  void AddDevice(int n, std::string serial, std::string location) {
    HidInterfaceInfo info =
        testing::DongleInterface("&mi_02", "sel" + std::to_string(n), "Acme", "Dongle");
    info.serialNumber = std::move(serial);
    info.location = std::move(location);
    devsim::DeviceConfig config;
    config.appVersion = {0, 9, 0, static_cast<std::uint32_t>(n)};
    devices_.push_back(std::make_unique<devsim::InProcessDevice>(backend_, info, config));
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
    request.package = tool_;
    request.wanted = c.wanted;
    std::ostringstream out, err;
    EXPECT_EQ(RunDeviceOperation(request, backend_, {}, out, err), c.status)
        << c.wanted.serialNumber << "@" << c.wanted.location << "\n" << out.str() << err.str();
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    if (c.status == kExitUsage) {
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
}  // namespace tovikdfu::cli
