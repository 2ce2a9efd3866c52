#include <gtest/gtest.h>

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

// On a machine without HID devices of these ids, enumeration is simply empty.
TEST(HidapiBackend, EnumerationWithoutDevicesIsEmpty) {
  HidapiBackend backend;
  EXPECT_TRUE(backend.Enumerate(0xFFFE, 0xFFFE).empty());
  EXPECT_EQ(backend.Open("\\\\?\\hid#vid_fffe&pid_fffe#hidraw999#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
            nullptr);
  EXPECT_EQ(backend.Open("/etc/passwd"), nullptr);
}

}  // namespace
}  // namespace tovikdfu
