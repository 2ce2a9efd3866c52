#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "devsim/in_process_device.h"
#include "protocol/device_operations.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"
#include "support/recording_host.h"

namespace tovikdfu::testing {

// One device model behind an in-process interface, and the operations of a tool on it.
class ProtocolTest : public ::testing::Test {
 protected:
  InProcessBackend backend_;
  DeviceChannel channel_{backend_};
  DeviceList list_;
  FirmwareImage image_ = MakeFirmware(1000);
  PackageSettings settings_;
  UiTexts texts_{1};
  RecordingHost host_;
  // The interface the device is listed under; a test may give it an identity before Start.
  HidInterfaceInfo info_ = DongleInterface("&mi_02", "sim0", "Sim", "Dongle");
  std::unique_ptr<devsim::InProcessDevice> device_;
  std::unique_ptr<DeviceOperations> operations_;

  void Start(devsim::DeviceConfig config = {}, devsim::RestartPlan restart = {}) {
    settings_.vendorId = 0x1915;
    settings_.productId = 0x520F;
    settings_.filter = "&MI_02";
    settings_.deviceBufferSize = config.bufferSize;
    list_.ApplySettings(settings_);
    device_ = std::make_unique<devsim::InProcessDevice>(backend_, info_, config, restart);
    list_.RefreshDeviceList(backend_);
    operations_ = std::make_unique<DeviceOperations>(
        OperationContext{channel_, list_, backend_, image_, settings_, texts_, host_});
  }

  // Runs the steps up to and including the download.
  int UpToDownload() {
    int result = operations_->ConnectDevice(1);
    for (auto step : {&DeviceOperations::EnterDfuMode, &DeviceOperations::ConfirmImageInfo,
                      &DeviceOperations::StartDeviceUpgrade, &DeviceOperations::DownloadFirmware}) {
      if (result > 0) result = (operations_.get()->*step)();
    }
    return result;
  }

  std::vector<Report> Writes() const {
    std::vector<Report> writes;
    for (const auto& write : device_->port()->Writes()) writes.push_back(write.data);
    return writes;
  }
};

}  // namespace tovikdfu::testing
