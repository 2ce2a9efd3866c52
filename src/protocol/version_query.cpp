// Reading the versions of the device's two firmware parts, Controller (0) and App (1).

#include <array>

#include "package/hex_text.h"
#include "package/little_endian.h"
#include "protocol/device_operations.h"
#include "protocol/frames.h"

namespace tovikdfu {
namespace {

constexpr Colour kQuestionColour = Rgb(0, 0, 255);
constexpr Colour kVersionColour = Rgb(0, 100, 200);
constexpr Colour kMajorMinorColour = Rgb(255, 0, 100);
constexpr Colour kRevisionBuildColour = Rgb(0, 0, 200);

// Gives an empty name for other targets, which ShowVersion then prints without a leading space.
std::string_view TargetName(std::uint8_t target) {
  return target == 0 ? "Controller" : target == 1 ? "App" : "";
}

}  // namespace

// The target goes out in the request and is also the expected payload, so that a reply about the
// other part is not taken for this one's.
int DeviceOperations::VersionExchange(std::uint8_t target, std::span<std::uint8_t> reply) {
  const std::array<std::uint8_t, 1> expected = {target};
  return Exchange(VersionRequest(target), CMD_VERSION, reply, kReplyTimeoutMs, expected);
}

// Reads one version without logging anything itself or touching versionsRead_. A failed exchange
// gives an empty text, the form in which RunsImageVersion takes a part that was not read.
std::string DeviceOperations::QueryVersionText(std::uint8_t target) {
  std::array<std::uint8_t, kVersionReplyBytes> reply{};
  if (VersionExchange(target, reply) <= 0) return {};
  return VersionText(std::span(reply).subspan<3, 8>());
}

int DeviceOperations::ReadDeviceVersions() {
  Heading(kTextGetDeviceFwVersion, kLabelColour);
  // Cleared first so that no text from an earlier read survives a failure. If Controller fails
  // both entries stay empty; if App fails, Controller's new text remains.
  versionsRead_ = {};
  // The target doubles as the index into versionsRead_, so the order is Controller, then App.
  for (const std::uint8_t target : {std::uint8_t{0}, std::uint8_t{1}}) {
    Log({c_.texts.GetUiText(kTextRead) + " " + std::string(TargetName(target)), kQuestionColour, 1,
         0, 2, 0});
    std::array<std::uint8_t, kVersionReplyBytes> reply{};
    const int result = VersionExchange(target, reply);
    if (result <= 0) {
      Log({c_.texts.GetUiText(kTextFail), kFailureColour, 1, 0, 3, 1});
      return result;
    }
    Log({c_.texts.GetUiText(kTextSuccess), kSuccessColour, 1, 0, 3, 1});
    // Skips marker, code and target, 3 bytes in all. Both spans have fixed sizes, so the range is
    // checked at compile time.
    versionsRead_[target] = VersionText(std::span(reply).subspan<3, 8>());
    ShowVersion(target, std::span(reply).subspan<3, 8>());
  }
  return 1;
}

// Shows the whole version first, then its four fields. Bytes 01 02 03 00 04 00 00 00 give
// 0x0102000300000004: major 1, minor 2, revision 3 and build 4, the last two read as
// little-endian.
void DeviceOperations::ShowVersion(std::uint8_t target, std::span<const std::uint8_t, 8> version) {
  std::string name(TargetName(target));
  if (!name.empty()) name += " ";
  const auto line = [this](std::string label, std::string value, Colour colour) {
    Log({std::move(label), kLabelColour, 0, 0, 3, 0});
    Value(std::move(value), colour);
  };
  Log({name + c_.texts.GetUiText(kTextFirmwareVersion) + ": ", kQuestionColour, 0, 0, 3, 0});
  Value(VersionText(version), kVersionColour);
  line("Version Major: ", Hex(version[0], 2), kMajorMinorColour);
  line("Version Minor: ", Hex(version[1], 2), kMajorMinorColour);
  line("Version Revision: ", Hex(ReadLe16(version.subspan<2, 2>()), 4), kRevisionBuildColour);
  line("Version Build Num: ", Hex(ReadLe32(version.subspan<4, 4>()), 8), kRevisionBuildColour);
}

}  // namespace tovikdfu
