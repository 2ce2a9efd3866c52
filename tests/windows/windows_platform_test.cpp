/*
 * Checks three services against the real system: the path of the running executable, UTF-8 file
 * names, and the lock that marks a device as in use. The lock is tried within one process and then
 * between two: LockHolder starts this same executable with --hold-lock, learns from the child's
 * first output line whether it got the lock, and can end it by force.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "package/own_executable.h"
#include "package/utf8_path.h"
#include "transport/in_use_lock.h"

namespace tovikdfu {
namespace {

TEST(OwnExecutable, NamesThisProgramsFile) {
  const std::filesystem::path own = OwnExecutablePath();
  EXPECT_TRUE(own.is_absolute()) << own;
  EXPECT_EQ(own.filename(), "windows_tests.exe");
  // The path must lead to a readable file that starts as a Windows executable does, not merely
  // carry the right name.
  std::ifstream file(own, std::ios::binary);
  std::array<char, 2> magic{};
  ASSERT_TRUE(file.read(magic.data(), magic.size())) << own;
  EXPECT_EQ(std::string(magic.data(), magic.size()), "MZ");
}

// The tool's text is UTF-8, the system's narrow encoding is not: a Chinese file name must reach
// the system as those characters and come back as the same text.
TEST(Utf8Path, ChineseFileNamesReachTheSystemIntact) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                          ("tovikdfu-utf8-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(directory);
  const std::filesystem::path file = directory / PathFromUtf8("升级工具.exe");
  // The escapes spell out the UTF-16 units, so this comparison does not depend on how the compiler
  // reads the source file's encoding.
  EXPECT_EQ(file.filename().wstring(), L"\u5347\u7EA7\u5DE5\u5177.exe");
  ASSERT_TRUE(std::ofstream(file) << "x");
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    listed.push_back(PathText(entry.path().filename()));
  }
  EXPECT_EQ(listed, std::vector<std::string>{"升级工具.exe"});
  std::filesystem::remove_all(directory);
}

// A lock name of this run's own, so that copies of the suite running at once never meet.
std::string RunLockName(const char* device) {
  return "hid#vid_1915&pid_520f#" + std::string(device) + "-" +
         std::to_string(GetCurrentProcessId());
}

TEST(InUseLock, HeldOnceInAProcessAndFreeAfterRelease) {
  const std::string name = RunLockName("same-process");
  {
    // The block's end releases `first`; a lock taken inside an expectation lasts only to the end
    // of that statement.
    const auto first = InUseLock::Acquire(name);
    ASSERT_TRUE(first);
    EXPECT_FALSE(InUseLock::Acquire(name)) << "a second holder of a held lock";
    EXPECT_TRUE(InUseLock::Acquire(RunLockName("other-device"))) << "another device's lock";
  }
  EXPECT_TRUE(InUseLock::Acquire(name)) << "the lock after its holder let go";
}

// This test program started again as a child that holds the lock `name`.
class LockHolder {
 public:
  explicit LockHolder(const std::string& name) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&read_, &write, &inherited, 0)) return;
    // Both pipe ends were created inheritable; the child needs the write end alone.
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + OwnExecutablePath().wstring() + L"\" --hold-lock " +
                           std::filesystem::path(name).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    // With the parent's copy closed, a child that exits without writing a line makes ReadFile fail
    // instead of block for ever.
    CloseHandle(write);
  }
  ~LockHolder() {
    Kill();
    if (read_ != nullptr) CloseHandle(read_);
  }

  // The first line the child wrote, "held" or "refused".
  std::string FirstLine() {
    // Reading byte by byte stops right at the newline and drops the '\r' of text-mode output. A
    // child that did not start gives an empty string.
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (started_ && ReadFile(read_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }

  void Kill() {
    // Clearing started_ below makes the destructor's later call do nothing.
    if (!started_) return;
    TerminateProcess(process_.hProcess, 9);
    // Termination is asynchronous: without this wait the lock could still be held when the caller
    // tries it.
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    started_ = false;
  }

 private:
  HANDLE read_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(InUseLock, AnotherProcessKeepsOffUntilTheHolderIsKilled) {
  const std::string name = RunLockName("two-processes");
  // The child prints only after it has tried the lock, so reading its line first fixes the order
  // of the two attempts.
  LockHolder holder(name);
  ASSERT_EQ(holder.FirstLine(), "held");
  EXPECT_FALSE(InUseLock::Acquire(name)) << "the lock while another process holds it";

  holder.Kill();
  EXPECT_TRUE(InUseLock::Acquire(name)) << "the lock after its holder was killed";

  const auto mine = InUseLock::Acquire(name);
  ASSERT_TRUE(mine);
  LockHolder refused(name);
  EXPECT_EQ(refused.FirstLine(), "refused");
}

}  // namespace
}  // namespace tovikdfu
