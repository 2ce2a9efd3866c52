// The table's columns line up also with the Chinese step names and coloured results in them.

#include "cli/display_width.h"

#include <gtest/gtest.h>

namespace tovikdfu::cli {
namespace {

TEST(DisplayWidth, WideCharactersTakeTwoColumnsAndColoursNone) {
  struct Case {
    std::string text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"Download Firmware program", 25},
      {"下载固件程序", 12},
      {"6.下载 ...", 10},
      {"\x1b[32msuccess\x1b[0m", 7},
      {"\xff", 1},  // a stray byte still takes its place
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, FittingCutsBetweenCharactersAndKeepsTheColourEnd) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string fitted;
  };
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 4, "abcd"},
      {"下载固件", 5, "下载 "},  // the third character would straddle the edge
      {"\x1b[31mfailed\x1b[0m", 3, "\x1b[31mfai\x1b[0m"},
  };
  for (const Case& c : cases) {
    const std::string fitted = FitToWidth(c.text, c.width);
    EXPECT_EQ(fitted, c.fitted) << c.text;
    EXPECT_EQ(DisplayWidth(fitted), c.width) << c.text;
  }
}

}  // namespace
}  // namespace tovikdfu::cli
