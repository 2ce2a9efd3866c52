#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "transport/hidapi_backend.h"
#include "transport/wide_text.h"

namespace tovikdfu {
namespace {

TEST(WideToUtf8, HidapiStringsBecomeUtf8) {
  EXPECT_EQ(WideToUtf8(nullptr), "");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(WideToUtf8(L"Acme"), "Acme");
  EXPECT_EQ(WideToUtf8(L"USB 设备"), "USB 设备");
  EXPECT_EQ(WideToUtf8(L"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  const wchar_t invalid[] = {static_cast<wchar_t>(0xD800), L'a', 0};
  EXPECT_EQ(WideToUtf8(invalid), "\xEF\xBF\xBD" "a");
}

std::string ListedPathOfNode(int node) {
  return "\\\\?\\hid#vid_fffe&pid_fffe#hidraw" + std::to_string(node) +
         "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// On a machine without HID devices of these ids, enumeration is simply empty, and opening a
// node that does not exist says which node and why.
TEST(HidapiBackend, EnumerationWithoutDevicesIsEmpty) {
  HidapiBackend backend;
  EXPECT_TRUE(backend.Enumerate(0xFFFE, 0xFFFE).empty());
  const HidOpenResult absent = backend.Open(ListedPathOfNode(999));
  EXPECT_EQ(absent.connection, nullptr);
  EXPECT_NE(absent.failure.find("'/dev/hidraw999'"), std::string::npos) << absent.failure;
  const HidOpenResult foreign = backend.Open("/etc/passwd");
  EXPECT_EQ(foreign.connection, nullptr);
  EXPECT_EQ(foreign.failure, "no HID device node for this path");
}

// hidapi keeps the reason of a failed open in one process-wide string. Device threads opening
// at once must each get their own open's reason, never another thread's (nor a freed one).
TEST(HidapiBackend, ThreadsOpeningAtOnceEachGetTheirOwnReason) {
  constexpr int kThreads = 4;
  constexpr int kOpensEach = 2000;
  HidapiBackend backend;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Nodes far above any real one, distinct per thread.
      const std::string own = "/dev/hidraw" + std::to_string(91000 + t) + "'";
      const std::string path = ListedPathOfNode(91000 + t);
      for (int i = 0; i < kOpensEach; ++i) {
        if (i % 8 == 0) backend.Enumerate(0xFFFE, 0xFFFE);
        const HidOpenResult result = backend.Open(path);
        if (result.connection != nullptr || result.failure.find(own) == std::string::npos) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
}  // namespace tovikdfu
