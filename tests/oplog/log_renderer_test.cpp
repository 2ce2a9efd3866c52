/*
 * Checks how log records become text: the texts per language, character counting, the format of
 * elapsed times, and the rendering itself. RenderLogRecord turns a record into styled pieces and
 * updates the LogState passed to it, so the step number and log length carry over from one record
 * to the next and the order of calls matters. TerminalText then joins the pieces into a string,
 * with or without escape sequences. Start and current times are passed in as plain numbers, so no
 * result depends on the clock.
 */
#include <gtest/gtest.h>

#include "oplog/log_renderer.h"
#include "oplog/terminal_log.h"
#include "oplog/ui_text.h"

namespace tovikdfu {
namespace {

std::string PlainText(const RenderedRecord& rendered) { return TerminalText(rendered, false); }

// The default language is Chinese; 1 and an unknown number such as 7 both give English. Valid
// indexes run from 0 to 40, and one outside that range gives an empty text instead of failing.
TEST(UiTexts, LanguagesAndIndexRange) {
  UiTexts chinese;
  UiTexts english{1};
  UiTexts other{7};
  EXPECT_EQ(chinese.GetUiText(kTextTimeoutFailure), "超时失败！");
  EXPECT_EQ(english.GetUiText(kTextTimeoutFailure), "Timeout failure!");
  EXPECT_EQ(other.GetUiText(kTextTimeoutFailure), "Timeout failure!");
  EXPECT_EQ(english.GetUiText(kTextStartDeviceUpgrade), "Start device firmware upgrade ");
  EXPECT_EQ(english.GetUiText(kTextWaitForInitialization), "Wait for device initialization ...");
  EXPECT_EQ(chinese.GetUiText(kTextWaitForInitialization), "等待设备初始化 ...");
  EXPECT_EQ(chinese.GetUiText(kTextLoadVerification), "载入验证");
  EXPECT_EQ(chinese.GetUiText(kTextVerificationFailed), "验证失败！");
  for (const int index : {41, 1000, -1}) {
    EXPECT_EQ(chinese.GetUiText(index), "") << index;
    EXPECT_EQ(english.GetUiText(index), "") << index;
  }
  for (int index = 0; index <= 40; ++index) {
    EXPECT_FALSE(chinese.GetUiText(index).empty()) << index;
    EXPECT_FALSE(english.GetUiText(index).empty()) << index;
  }
}

TEST(CountTextChars, CountsCharactersNotBytes) {
  EXPECT_EQ(CountTextChars(""), 0);
  EXPECT_EQ(CountTextChars("Success"), 7);
  // Four ASCII characters, space included, and two Chinese ones of three bytes each: 6 characters
  // in 10 bytes.
  EXPECT_EQ(CountTextChars("USB 设备"), 6);
  EXPECT_EQ(CountTextChars("检查设备连接"), 6);
  EXPECT_EQ(CountTextChars("\xF0\x9F\x98\x80"), 1);
}

TEST(FormatElapsed, TrimsZerosThenThePoint) {
  // 250 ms is 0.250, trimmed to 0.25; 2000 ms is 2.000, which loses its zeros and then the point.
  // Trimming must stop there, or 10000 would become 1 instead of 10. The last value does not fit
  // in 32 bits.
  const std::pair<std::int64_t, std::string> cases[] = {
      {1500, " (1.5s)"}, {2000, " (2s)"},   {250, " (0.25s)"},    {0, " (0s)"},
      {10000, " (10s)"}, {1234, " (1.234s)"}, {100000, " (100s)"}, {5'000'000'000, " (5000000s)"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(FormatElapsed(ms), text) << ms;
}

// The worked example: step 2, 1234 ms after the operation started.
TEST(RenderLogRecord, StepHeadingAndResult) {
  // Step number 2, log length 100, start at 5000 ms: rendering at 6234 gives the 1234 ms shown
  // below.
  LogState state{2, 100, 5000};
  const LogRecord heading{"Checking Device Connections", Rgb(200, 0, 200), 0, 0, 1, 0};
  const LogRecord result{"Success", kSuccessColour, 1, 0, 2, 1};

  const RenderedRecord first = RenderLogRecord(heading, state, 6234);
  EXPECT_FALSE(first.clear);
  const std::vector<StyledPiece> headingPieces = {
      {"2.", kStepNumberColour, 13}, {"Checking Device Connections", Rgb(200, 0, 200), 13}, {"\n", 0, 0}};
  EXPECT_EQ(first.pieces, headingPieces);
  EXPECT_EQ(state.stepNumber, 3);
  // The heading adds 2 for "2.", 27 for its text and 1 for the line end: 100 + 30 = 130. The
  // result then adds 5 + 7 + 9 + 1 = 22, giving 152.
  EXPECT_EQ(state.logLength, 130);

  const RenderedRecord second = RenderLogRecord(result, state, 6234);
  const std::vector<StyledPiece> resultPieces = {
      {": => ", kPrefixColour, 13}, {"Success", kSuccessColour, 11},
      {" (1.234s)", kElapsedColour, 11}, {"\n", 0, 0}};
  EXPECT_EQ(second.pieces, resultPieces);
  EXPECT_EQ(state.logLength, 152);

  LogState chineseState{2, 0, 5000};
  EXPECT_EQ(PlainText(RenderLogRecord({"检查设备连接", 0, 0, 0, 1, 0}, chineseState, 6234)),
            "2.检查设备连接\n");
  // Length counts characters, not bytes: 2 + 6 + 1 = 9.
  EXPECT_EQ(chineseState.logLength, 9);
  EXPECT_EQ(PlainText(RenderLogRecord({"成功", kSuccessColour, 1, 0, 2, 1}, chineseState, 6234)),
            ": => 成功 (1.234s)\n");
  EXPECT_EQ(chineseState.logLength, 9 + 17);
}

TEST(RenderLogRecord, PrefixesLinesAndClearing) {
  struct Case {
    LogRecord record;
    std::string text;
  };
  // Level 1 is a numbered step; from level 2 on the prefix gains one "= " per further level; 0 and
  // negative levels have no prefix.
  const Case cases[] = {
      {{"x", 0, 0, 0, 1, 0}, "7.x\n"},        // a step line always ends its line
      {{"x", 0, 0, 0, 0, 0}, "x"},            // level 0 without endLine continues the line
      {{"x", 0, 1, 0, -3, 0}, "x\n"},
      {{"", 0, 0, 0, 2, 0}, ": => "},
      {{"", 0, 0, 0, 3, 0}, ": = => "},
      {{"", 0, 0, 0, 4, 0}, ": = = => "},
      {{"v", 0, 5, 0, 0, 9}, "v (1s)\n"},     // any non-zero endLine, any positive showElapsed
      {{"v", 0, 0, 0, 0, -1}, "v"},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps the step number at 7 and the length equal to that of the
    // case's own text.
    LogState state{7, 0, 0};
    EXPECT_EQ(PlainText(RenderLogRecord(c.record, state, 1000)), c.text);
    EXPECT_EQ(state.logLength, CountTextChars(c.text));
  }

  // Clearing resets the length from 50 to 0 but leaves the step number at 4, so numbering
  // continues after it.
  LogState state{4, 50, 0};
  const RenderedRecord cleared = RenderLogRecord({"", 0, 0, 1, 0, 0}, state, 0);
  EXPECT_TRUE(cleared.clear);
  EXPECT_TRUE(cleared.pieces.empty());
  EXPECT_EQ(state.logLength, 0);
  EXPECT_EQ(state.stepNumber, 4);
}

TEST(TerminalText, ColoursAndBoldOnATerminal) {
  LogState state{1, 0, 0};
  const RenderedRecord rendered = RenderLogRecord({"Fail", kFailureColour, 1, 0, 2, 0}, state, 0);
  // The prefix is bold and the text is not; each is reset before the next piece, and the line end
  // stays outside any colour. A piece in the label colour, as below, gets no escape sequences at
  // all.
  EXPECT_EQ(TerminalText(rendered, true),
            "\x1b[1;38;2;255;100;0m: => \x1b[0m\x1b[38;2;200;0;0mFail\x1b[0m\n");
  const RenderedRecord label = RenderLogRecord({"Label", kLabelColour, 0, 0, 0, 0}, state, 0);
  EXPECT_EQ(TerminalText(label, true), "Label");
}

}  // namespace
}  // namespace tovikdfu
