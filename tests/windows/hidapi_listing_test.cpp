// Where hidapi's Windows backend gets its interface paths: cfgmgr32's list, as every Windows since
// 8 answers it, or SetupDi's where cfgmgr32 lacks the calls or fails them, as wine's does. The
// choice is tried with made-up ways; the system's own listing runs under wine, which has no
// complete cfgmgr32.

// clang-format off
#include <windows.h>
#include <hid_interface_list.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transport/hidapi_backend.h"

namespace tovikdfu {
namespace {

constexpr CONFIGRET kConfigFailure = 0x13;  // CR_FAILURE, wine's stub answer
constexpr CONFIGRET kNoSuchInterface = 0x37;

// One list of paths in each form, so that a result tells which way it came.
const std::wstring kCmPaths = std::wstring(L"\\\\?\\hid#cm-a") + L'\0' + L"\\\\?\\hid#cm-b" + L'\0';
const std::wstring kSetupDiPaths = std::wstring(L"\\\\?\\hid#setupdi-a") + L'\0';

// What the made-up cfgmgr32 answers. Its list grows once between the size and the list call
// when `growsOnce` is set, as a device plugged in between them makes it.
struct MadeUpConfigManager {
  CONFIGRET sizeAnswer = 0;
  CONFIGRET listAnswer = 0;
  bool growsOnce = false;
  int listCalls = 0;
  int setupDiCalls = 0;
  bool setupDiLists = true;
};
MadeUpConfigManager made;

CONFIGRET __stdcall MadeUpListSize(PULONG length, LPGUID, DEVINSTID_W, ULONG) {
  *length = static_cast<ULONG>(kCmPaths.size() + 1) - (made.growsOnce ? 4 : 0);
  return made.sizeAnswer;
}

CONFIGRET __stdcall MadeUpList(LPGUID, DEVINSTID_W, PZZWSTR buffer, ULONG length, ULONG) {
  ++made.listCalls;
  if (made.listAnswer != 0) return made.listAnswer;
  if (made.growsOnce) {
    made.growsOnce = false;
    return 0x1A;  // CR_BUFFER_SMALL
  }
  if (length < kCmPaths.size() + 1) return 0x1A;
  std::memcpy(buffer, kCmPaths.c_str(), (kCmPaths.size() + 1) * sizeof(wchar_t));
  return 0;
}

wchar_t* MadeUpSetupDiList(const GUID*) {
  ++made.setupDiCalls;
  if (!made.setupDiLists) return nullptr;
  auto* list = static_cast<wchar_t*>(std::calloc(kSetupDiPaths.size() + 1, sizeof(wchar_t)));
  std::memcpy(list, kSetupDiPaths.c_str(), kSetupDiPaths.size() * sizeof(wchar_t));
  return list;
}

// The paths of a multi-string, freed.
std::vector<std::wstring> PathsOf(wchar_t* list) {
  std::vector<std::wstring> paths;
  for (const wchar_t* at = list; *at != L'\0'; at += std::wcslen(at) + 1) paths.emplace_back(at);
  std::free(list);
  return paths;
}

struct ListingCase {
  const char* name;
  bool cfgmgr32HasCalls;
  MadeUpConfigManager answers;
  std::vector<std::wstring> expected;
  int expectedSetupDiCalls;
};

class InterfaceListing : public testing::TestWithParam<ListingCase> {};

TEST_P(InterfaceListing, ComesFromTheWayThatAnswers) {
  const ListingCase& listing = GetParam();
  made = listing.answers;
  hid_internal_interface_listing ways{};
  if (listing.cfgmgr32HasCalls) {
    ways.list_size = MadeUpListSize;
    ways.list = MadeUpList;
  }
  ways.setupdi_list = MadeUpSetupDiList;
  GUID hidClass{};
  wchar_t* list = hid_internal_get_interface_list(&ways, &hidClass);
  if (listing.expected.empty()) {
    EXPECT_EQ(list, nullptr);
    std::free(list);
  } else {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PathsOf(list), listing.expected);
  }
  EXPECT_EQ(made.setupDiCalls, listing.expectedSetupDiCalls);
}

const std::vector<std::wstring> kFromCm{L"\\\\?\\hid#cm-a", L"\\\\?\\hid#cm-b"};
const std::vector<std::wstring> kFromSetupDi{L"\\\\?\\hid#setupdi-a"};

INSTANTIATE_TEST_SUITE_P(
    Ways, InterfaceListing,
    testing::Values(
        ListingCase{"WindowsAnswers", true, {}, kFromCm, 0},
        ListingCase{"ListGrewBetweenTheCalls", true, {.growsOnce = true}, kFromCm, 0},
        ListingCase{"CallsMissing", false, {}, kFromSetupDi, 1},
        ListingCase{"SizeIsAStub", true, {.sizeAnswer = kConfigFailure}, kFromSetupDi, 1},
        ListingCase{"ListFails", true, {.listAnswer = kNoSuchInterface}, kFromSetupDi, 1},
        ListingCase{"NeitherLists", false, {.setupDiLists = false}, {}, 1}),
    [](const testing::TestParamInfo<ListingCase>& way) { return std::string(way.param.name); });

TEST(SystemInterfaceListing, WineListsWithoutAFailure) {
  HidapiBackend backend;
  backend.Enumerate(0, 0);
  EXPECT_EQ(backend.ListingFailure(), "");
}

// An interface the system will not open: the failure carries the system's own reason, which the
// log shows after "The USB device is occupied or does not exist.".
TEST(SystemInterfaceOpen, AFailureGivesTheSystemsReason) {
  HidapiBackend backend;
  const HidOpenResult opened =
      backend.Open(R"(\\?\hid#vid_0000&pid_0000#0&none&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030})");
  EXPECT_EQ(opened.connection, nullptr);
  const std::string operation = "open_device: ";
  ASSERT_EQ(opened.failure.rfind(operation, 0), 0U) << opened.failure;
  EXPECT_GT(opened.failure.size(), operation.size() + 3) << "no reason after the operation";
}

}  // namespace
}  // namespace tovikdfu
