// A record line cut short for real: a child process whose file size limit ends the line midway
// (as a full disk does), with SIGXFSZ ignored so that the write fails instead of killing it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "station/record_file_fixture.h"

namespace tovikdfu {
namespace {

using RecordCutShortTest = RecordFileTest;

enum ChildOutcome : int { kCutAndWentOn, kLimitNotSet, kLongLineWritten, kNextLineRefused };

// In the child: the disk fills up `room` bytes into the long line, which must be refused; once
// there is room again, the next line must be taken.
[[noreturn]] void AppendWhileTheDiskFills(StationRecord& record, const DeviceRunReport& longLine,
                                          rlim_t room) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit fileSize{room, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) std::_Exit(kLimitNotSet);
  if (record.Append(longLine)) std::_Exit(kLongLineWritten);
  fileSize.rlim_cur = RLIM_INFINITY;
  if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) std::_Exit(kLimitNotSet);
  std::_Exit(record.Append(FinishedAttempt("NEXT")) ? kCutAndWentOn : kNextLineRefused);
}

TEST_F(RecordCutShortTest, ATornLineLeavesNothingAndTheNextLineIsWhole) {
  const DeviceRunReport longLine = FinishedAttempt("TORN", 16 * 1024);
  const std::size_t longSize = RecordLine(longLine, image_).size() + 1;  // with its line break
  struct Case {
    const char* name;
    std::size_t cut;  // bytes of the long line that fit on the disk
  };
  const Case cases[] = {
      {"after its first byte", 1},
      {"midway", longSize / 2},
      {"all but its line break", longSize - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    StationRecord record(file_, image_);
    ASSERT_TRUE(record.Append(FinishedAttempt("FIRST")));
    const auto before = std::filesystem::file_size(file_);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) AppendWhileTheDiskFills(record, longLine, static_cast<rlim_t>(before + c.cut));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCutAndWentOn);

    ASSERT_TRUE(record.Append(FinishedAttempt("LAST")));
    EXPECT_EQ(RecordedSerials(), (std::vector<std::string>{"FIRST", "NEXT", "LAST"}));
  }
}

}  // namespace
}  // namespace tovikdfu
