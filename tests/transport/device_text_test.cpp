/*
 * Checks the text functions behind the device list and the conversion between hidraw nodes and
 * Windows-form paths. FindNoCase is the search that filters rely on, PathPart cuts the
 * distinguishing piece out of a path, and BuildDisplayText puts that piece in brackets after the
 * names, within a byte limit. The hidraw tests feed the paths they build back into FindNoCase and
 * PathPart, so a change to the path's form shows up there as well.
 */
#include <gtest/gtest.h>

#include "transport/device_text.h"
#include "transport/hidraw_path.h"

namespace tovikdfu {
namespace {

constexpr std::string_view kPath =
    "\\\\?\\hid#vid_046d&pid_c077&mi_02#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(FindNoCase, FirstCharacterExactRestInEitherCase) {
  struct Case {
    std::string_view text, pattern;
    std::optional<std::size_t> found;
  };
  // In kPath the prefix, "hid#", the vendor part and the product part take 4 + 4 + 8 + 9 = 25
  // characters, which puts "&mi_02" at 25. An empty pattern is never found, rather than found at
  // 0.
  const Case cases[] = {
      {kPath, "&MI_02", 25},
      {"x&Mi_02", "&MI_02", 1},
      {"x&mI_02", "&mi_02", 1},
      {"mi_02", "MI_02", std::nullopt},  // a leading letter must match its case
      {"MI_02", "MI_02", 0},
      {"&MI_0", "&MI_02", std::nullopt},
      {"&mi_03&mi_02", "&MI_02", 6},
      {"abc", "", std::nullopt},
      {"", "&", std::nullopt},
      {"a\xC3\xA9", "a\xC3\x89", std::nullopt},  // only ASCII letters fold
  };
  for (const Case& c : cases) EXPECT_EQ(FindNoCase(c.text, c.pattern), c.found) << c.text;
}

TEST(PathPart, PieceBetweenTheAmpersandAfterPidAndTheBrace) {
  // Inside the piece "#" and "&" become "-", and separators at its ends are dropped: "##a#b##"
  // gives "a-b".
  const std::pair<std::string_view, std::string> cases[] = {
      {kPath, "mi_02-7-1a2b3c4d-0-0000"},
      {"\\\\?\\hid#vid_046d&PID_c077&mi_00#hidraw3#{4d1e}", "mi_00-hidraw3"},
      {"##&pid_1&##a#b##{", "a-b"},
      {"\\\\?\\hid#vid_046d&pid_c077#hidraw3#{x}", ""},  // no "&" after the product id
      {"\\\\?\\hid#vid_046d&mi_02#{x}", ""},            // no "&PID"
      {"\\\\?\\hid#vid_046d&pid_c077&mi_02#hidraw3", ""}, // no "{"
      {"/dev/hidraw0", ""},
  };
  for (const auto& [path, part] : cases) EXPECT_EQ(PathPart(path), part) << path;
}

TEST(BuildDisplayText, PiecesAndTheByteLimit) {
  EXPECT_EQ(BuildDisplayText("Acme", "Receiver", kPath), "Acme Receiver(mi_02-7-1a2b3c4d-0-0000)");
  EXPECT_EQ(BuildDisplayText("", "Receiver", kPath), " Receiver(mi_02-7-1a2b3c4d-0-0000)");
  EXPECT_EQ(BuildDisplayText("", "", "/dev/hidraw0"), " ()");

  const std::string full(255, 'm');
  EXPECT_EQ(BuildDisplayText(full, "Receiver", kPath), full);
  // A name over the limit is left out whole, not cut, and the rest of the text is built without
  // it.
  const std::string tooLong(256, 'm');
  EXPECT_EQ(BuildDisplayText(tooLong, "P", kPath), " P(mi_02-7-1a2b3c4d-0-0000)");

  // The path part is cut to what fits, and ")" needs a byte of its own.
  const std::string most(250, 'm');
  // 250 bytes and " (" make 252, so 3 bytes of the path part fit and the closing bracket does not.
  EXPECT_EQ(BuildDisplayText(most, "", kPath), most + " (mi_");
  const std::string fewer(248, 'm');
  // 248 + 2 leaves 5 bytes, which "mi_02" fills exactly, again with no room for ")".
  EXPECT_EQ(BuildDisplayText(fewer, "", kPath), fewer + " (mi_02");

  // Multi-byte text counts in bytes and is never cut inside a character.
  const std::string chinese = "设备";  // 6 bytes
  std::string path = "&pid_1&";
  // 100 characters of 3 bytes each are more than the limit can hold, so the cut must happen among
  // them.
  for (int i = 0; i < 100; ++i) path += "设";
  path += "{";
  const std::string text = BuildDisplayText(chinese, "", path);
  // 6 + 2 bytes, then 82 whole characters (246 bytes) of the 247 left, then ")".
  EXPECT_EQ(text.size(), kDisplayTextLimit);
  EXPECT_TRUE(text.ends_with("设)"));
}

TEST(ChooseSelectedIndex, KeepsAnExistingItemOtherwiseTheFirst) {
  EXPECT_EQ(ChooseSelectedIndex(3, 3), 0);
  EXPECT_EQ(ChooseSelectedIndex(2, 3), 2);
  EXPECT_EQ(ChooseSelectedIndex(0, 0), 0);
  EXPECT_EQ(ChooseSelectedIndex(5, 0), 0);
}

TEST(HidrawPath, WindowsFormRoundTrip) {
  struct Case {
    std::uint16_t vid, pid;
    int interfaceNumber;
    std::string_view device, path;
  };
  // The interface number is written as two hexadecimal digits, so 10 becomes "mi_0a". With -1
  // there is no "&mi_" part and "0&" goes before the node instead, which gives PathPart the "&" it
  // needs after the product id.
  const Case cases[] = {
      {0x046D, 0xC077, 2, "/dev/hidraw3",
       "\\\\?\\hid#vid_046d&pid_c077&mi_02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
      {0x1915, 0x520F, 10, "/dev/hidraw12",
       "\\\\?\\hid#vid_1915&pid_520f&mi_0a#hidraw12#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
      {0x1915, 0x520F, -1, "/dev/hidraw0",
       "\\\\?\\hid#vid_1915&pid_520f#0&hidraw0#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsFormPath(c.vid, c.pid, c.interfaceNumber, c.device), c.path);
    EXPECT_EQ(HidrawDeviceOf(c.path), std::string(c.device));
  }
  EXPECT_TRUE(FindNoCase(cases[0].path, "&MI_02"));
  EXPECT_EQ(PathPart(cases[0].path), "mi_02-hidraw3");
  // Without an interface number the node still shows, so that two such devices differ.
  EXPECT_EQ(PathPart(cases[2].path), "hidraw0");
}

TEST(HidrawPath, OtherTextsNameNoDevice) {
  // Appended to every prefix, so that a refusal is due to the prefix and not to a missing ending.
  const std::string_view suffix = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  for (const std::string prefix :
       {"\\\\?\\hid#vid_1&pid_2#../../etc/passwd", "\\\\?\\hid#vid_1&pid_2#hidraw",
        "\\\\?\\hid#vid_1&pid_2#hidraw1x", "\\\\?\\hid#vid_1&pid_2#sda", "hidraw1",
        "\\\\?\\hid#vid_1&pid_2#hidraw1234567890", "\\\\?\\hid#vid_1&pid_2#1&hidraw1",
        "\\\\?\\hid#vid_1&pid_2#0&../hidraw1"}) {
    EXPECT_FALSE(HidrawDeviceOf(prefix + std::string(suffix))) << prefix;
  }
  // The node's own name is refused too: only the Windows form is converted.
  EXPECT_FALSE(HidrawDeviceOf("/dev/hidraw1"));
  EXPECT_FALSE(HidrawDeviceOf(""));
}

}  // namespace
}  // namespace tovikdfu
