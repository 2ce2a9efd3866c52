#pragma once

// A packed copy of tovikdfu-cli, made by its own `pack`, and tovikdfu-devsim serving one device
// for it at full-speed bus timing: both as their own processes, as a user runs them.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "campaign.h"
#include "protocol/frames.h"
#include "support/child_process.h"

namespace tovikdfu::testing {

class CompanionCampaign : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(devices_); }
  void TearDown() override {
    devsim_.reset();
    std::filesystem::remove_all(dir_);
  }

  static std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
  }

  // Packs `image` into a copy of the companion program for the campaign's device ids.
  void PackCompanion(const std::filesystem::path& image) {
    ChildProcess pack({TOVIKDFU_CLI, "pack", "--tool", TOVIKDFU_CLI, "--image", image.string(),
                       "--out", tool_.string(), "--vid", Hex(kCampaignVendorId), "--pid",
                       Hex(productId_), "--language", "en"});
    ASSERT_EQ(pack.Wait(), 0) << pack.output();
  }

  // One device at USB full-speed timing (1 ms a report, each way).
  void StartDevice(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {
        TOVIKDFU_DEVSIM, "--dir",         devices_.string(), "--vid", Hex(kCampaignVendorId),
        "--pid",         Hex(productId_), "--report-us",     "1000"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    devsim_ = std::make_unique<ChildProcess>(arguments);
    ASSERT_TRUE(devsim_->WaitForOutput("serving", std::chrono::seconds(20))) << devsim_->output();
  }

  std::unique_ptr<ChildProcess> Upgrade() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{tool_.string(), "upgrade", "--emulated", devices_.string()});
  }

  // The device server's figures while it serves a connection of this test's own, once it has
  // answered on it: it serves one connection at a time, so by then the connection of every
  // client before is closed on its side too, however slow the machine. Every reading holds this
  // one connection, so readings compare.
  ProcessFigures DeviceServerFigures() const {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(probe, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (devices_ / "dev0.sock").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << path;
    std::array<std::uint8_t, 64> report{FRAME_MARKER, CMD_PING};
    EXPECT_EQ(::send(probe, report.data(), report.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(report.size()));
    std::size_t answered = 0;
    while (answered < report.size()) {
      pollfd readable{probe, POLLIN, 0};
      if (::poll(&readable, 1, 20000) <= 0) break;
      const ssize_t n = ::recv(probe, report.data() + answered, report.size() - answered, 0);
      if (n <= 0) break;
      answered += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(answered, report.size()) << "the device server did not answer " << path;
    const ProcessFigures figures = ReadProcessFigures(std::to_string(devsim_->pid()));
    ::close(probe);
    return figures;
  }

  static double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::filesystem::path dir_ =
      std::filesystem::path(::testing::TempDir()) / ("campaign-" + std::to_string(::getpid()));
  std::filesystem::path devices_ = dir_ / "devices";
  std::filesystem::path tool_ = dir_ / "tool";
  std::uint16_t productId_ = CampaignProductId();
  std::unique_ptr<ChildProcess> devsim_;
};

// The lines of an upgrade that ran to its end, and of one refused at the open.
inline constexpr const char* kOpened = "1.Open USB Device\n: => Success";
inline constexpr const char* kUpgraded = "10.Upgrade Success\n11.Close USB Device\n";
inline constexpr const char* kOccupied =
    "1.Open USB Device\n: => The USB device is occupied or does not exist.";

inline bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tovikdfu::testing
