#include <gtest/gtest.h>

#include "package/caption_text.h"
#include "package/package_settings.h"

namespace tovikdfu {
namespace {

TEST(PackageSettings, DecodesLittleEndianFieldsAtTheirOffsets) {
  const std::vector<std::uint8_t> block = {0x6D, 0x04, 0x00, 0x80, 0x77, 0xC0, 0x00, 0x00, 0x02,
                                           0x00, 0x01, 0x34, 0x12, '&',  'M',  'I',  '_',  '0',
                                           '2'};
  const PackageSettings settings = DecodeSettings(block);
  EXPECT_EQ(settings.vendorId, 0x8000046Du);
  EXPECT_EQ(settings.productId, 0xC077u);
  EXPECT_EQ(settings.language, 2);
  EXPECT_EQ(settings.deviceBufferSize, 256);
  EXPECT_EQ(settings.minimumInterval, 0x1234);
  EXPECT_EQ(settings.filter, "&MI_02");
  EXPECT_EQ(EncodeSettings(settings), block);
}

TEST(CaptionText, Utf8ValidityRules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ASCII", true},
      {"演示 Demo", true},
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xC0\xAF", false},                 // overlong '/'
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"\xE6\xBC", false},                 // cut short
      {"\x80", false},                     // a lone continuation byte
      {"\xD1\xDD\xCA\xBE", false},         // GBK
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

TEST(CaptionText, GbkCaptionsAreDecoded) {
  EXPECT_EQ(CaptionToUtf8("\xD1\xDD\xCA\xBE V1"), "演示 V1");
  EXPECT_EQ(CaptionToUtf8("升级工具"), "升级工具");
  EXPECT_EQ(CaptionToUtf8("\x80" "A"), "€A");  // the one single byte above ASCII
  // Undecodable bytes are replaced one by one and decoding goes on behind them: a byte GBK has
  // no character for, a lead byte followed by no valid trail byte, and a character cut short.
  EXPECT_EQ(CaptionToUtf8("A\xFF" "B"), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(CaptionToUtf8("\xD1 A"), "\xEF\xBF\xBD A");
  EXPECT_EQ(CaptionToUtf8("A\xD1"), "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovikdfu
