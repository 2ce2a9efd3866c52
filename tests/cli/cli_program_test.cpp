// The companion program as a user runs it: exit statuses, help, and a packed copy of itself.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status;
  std::string output;
};

CliRun RunProgram(const std::string& program, const std::string& arguments) {
  const std::string command = program + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string output;
  std::array<char, 4096> chunk{};
  while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    output.append(chunk.data(), read);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

CliRun RunCli(const std::string& arguments) { return RunProgram(TOVIKDFU_CLI, arguments); }

TEST(CliProgram, ExitStatuses) {
  struct Case {
    std::string arguments;
    int status;
    std::string says = {};  // a text the output must hold
  };
  const std::string sample = tovikdfu::testing::SampleImage("ed25519.bin").string();
  const Case cases[] = {
      {"--help", 0},
      {"pack --help", 0},
      {"inspect --help", 0},
      {"", 2},
      {"frobnicate", 2},
      {"inspect --no-such-option", 2},
      {"pack --tool x --out y", 2},
      {"pack --tool '' --image " + sample + " --out y", 2, "--tool: must not be empty"},
      {"pack --tool x --image '' --out y", 2, "--image: must not be empty"},
      {"pack --help", 0, "the first character as typed, the others in either ASCII case"},
      {"inspect", 3},
      {"list --help", 0},
      {"udev-rule --help", 0},
      {"list --bogus", 2},
      {"list", 3},
      {"udev-rule", 3},
      {"inspect " + sample, 3},
      // A file named from the root is that file, never an option.
      {"inspect /no/such/dir/tool.exe", 3, "inspect: /no/such/dir/tool.exe: package refused"},
      {"udev-rule /no/such/dir/tool.exe", 3, "udev-rule: /no/such/dir/tool.exe: package refused"},
      // A device is chosen one way only: by index, by serial number or by location.
      {"versions --serial SN1 --device 0", 2, "excludes"},
      {"upgrade --serial SN1 --location 1-1.4", 2, "excludes"},
      {"upgrade --device 1 --location 1-1.4", 2, "excludes"},
      {"versions --serial ''", 2, "--serial: must not be empty"},
      {"versions --location ''", 2, "--location: must not be empty"},
      {"upgrade --help", 0, "--serial"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// A per-run path in the test's temporary directory.
fs::path RunPath(const std::string& name) {
  return fs::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
}

TEST(CliProgram, APackedCopyReadsItsOwnPackage) {
  const fs::path packed = RunPath("tovikdfu-cli-self");
  const std::string sample = tovikdfu::testing::SampleImage("rsa3072.bin").string();
  const CliRun pack = RunCli("pack --tool " TOVIKDFU_CLI " --image " + sample + " --out " +
                          packed.string() + " --caption Line-3 --language en");
  ASSERT_EQ(pack.status, 0) << pack.output;

  const std::string command = packed.string() + " inspect --json";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 4096> chunk{};
  const std::string output(chunk.data(), std::fread(chunk.data(), 1, chunk.size(), pipe));
  const int status = ::pclose(pipe);
  fs::remove(packed);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("\"caption\":\"Line-3\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"code_crc32\":\"0xD3BB691F\""), std::string::npos) << output;
}

// With no matching device the operation runs as the window's would, logs why it failed and ends
// with 1, whatever index was asked for; 2 is only for an index beyond a non-empty list.
TEST(CliProgram, AnOperationWithoutAnyMatchingDeviceFails) {
  const fs::path packed = RunPath("tovikdfu-cli-nodevice");
  const fs::path empty = RunPath("tovikdfu-cli-nodevice-dir");
  fs::create_directories(empty);
  const std::string sample = tovikdfu::testing::SampleImage("ed25519.bin").string();
  const CliRun pack = RunCli("pack --tool " TOVIKDFU_CLI " --image " + sample + " --out " +
                             packed.string() + " --language en");
  ASSERT_EQ(pack.status, 0) << pack.output;
  for (const std::string device : {"0", "4"}) {
    const CliRun run =
        RunProgram(packed.string(), "versions --emulated " + empty.string() + " --device " + device);
    EXPECT_EQ(run.status, 1) << device;
    EXPECT_TRUE(run.output.starts_with(
        "1.Open USB Device\n: => The USB device is occupied or does not exist."))
        << device << ": " << run.output;
  }
  fs::remove(packed);
  fs::remove(empty);
}

}  // namespace
