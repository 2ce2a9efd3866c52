#include <gtest/gtest.h>

#include <string_view>
#include <thread>
#include <vector>

#include "transport/hidapi_backend.h"
#include "transport/hidapi_listing.h"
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

// hid_enumerate gives no list both when it finds nothing and when it cannot look; the reason it
// leaves tells them apart, in the words of hidapi's Linux and Windows backends.
TEST(HidapiListing, AnEmptyListingFailedOnlyWhenItsReasonSaysSo) {
  struct Case {
    std::string_view reason;
    std::string failure;
  };
  const Case cases[] = {
      {"No HID devices found in the system.", ""},
      {"No HID devices with requested VID/PID found in the system.", ""},
      {"Success", ""},  // hidapi's word when no reason was left
      {"", ""},
      {"Failed to get size of HID device interface list",
       "Failed to get size of HID device interface list"},
      {"Failed to get HID device interface list", "Failed to get HID device interface list"},
      {"resolve DLL functions: The specified module could not be found.",
       "resolve DLL functions: The specified module could not be found."},
      {"Couldn't create udev context", "Couldn't create udev context"},
  };
  for (const Case& c : cases) EXPECT_EQ(ListingFailureOf(c.reason), c.failure) << c.reason;
}

// On a machine without HID devices of these ids, enumeration is simply empty, and not a failure;
// opening a node that does not exist says which node and why.
TEST(HidapiBackend, EnumerationWithoutDevicesIsEmpty) {
  HidapiBackend backend;
  EXPECT_TRUE(backend.Enumerate(0xFFFE, 0xFFFE).empty());
  EXPECT_EQ(backend.ListingFailure(), "");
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
