// The companion program's command line as a Windows prompt hands it over.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct CliRun {
  int status;
  std::string output;
};

// tovikdfu-cli with `arguments`, run by the command interpreter as typed at its prompt; stdout
// and stderr together.
CliRun RunCli(const std::string& arguments) {
  const std::string program = std::filesystem::path(TOVIKDFU_CLI).make_preferred().string();
  // cmd /c drops the first and the last quote of its command: the outer pair is for it, so that
  // the quotes around the program's name reach it whole.
  const std::string command = "\"\"" + program + "\" " + arguments + " 2>&1\"";
  FILE* pipe = _popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "_popen failed"};
  std::string output;
  std::array<char, 4096> chunk{};
  while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
    output.append(chunk.data(), read);
  }
  return {_pclose(pipe), output};
}

// CLI11 on Windows takes /name for an option unless told not to: a file named from the drive's
// root must still be that file, for every command that takes one.
TEST(CliArguments, AFileNamedFromTheRootIsTheFile) {
  for (const char* command : {"inspect", "udev-rule"}) {
    const CliRun run = RunCli(std::string(command) + " /no/such/dir/tool.exe");
    EXPECT_EQ(run.status, 3) << command << "\n" << run.output;
    EXPECT_NE(run.output.find(std::string(command) + ": /no/such/dir/tool.exe: package refused"),
              std::string::npos)
        << command << "\n"
        << run.output;
  }
}

}  // namespace
