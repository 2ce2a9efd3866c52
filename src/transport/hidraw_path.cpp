#include "transport/hidraw_path.h"

#include <algorithm>

#include "package/hex_text.h"

namespace tovikdfu {
namespace {

constexpr std::string_view kDevicePrefix = "/dev/";
constexpr std::string_view kNodePrefix = "hidraw";
// The HID device interface class that Windows puts at the end of every HID interface path.
constexpr std::string_view kHidClassSuffix = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Windows gives the interface of a device without interface numbers an instance id of
// '&'-separated fields, and the device list shows what follows the first of them. The node is
// written as such a field, so that the list can tell two such devices apart.
constexpr std::string_view kInstancePrefix = "0&";

bool IsHidrawNode(std::string_view node) {
  if (!node.starts_with(kNodePrefix)) return false;
  const std::string_view number = node.substr(kNodePrefix.size());
  return !number.empty() && number.size() <= 9 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string WindowsFormPath(std::uint16_t vendorId, std::uint16_t productId, int interfaceNumber,
                            std::string_view hidrawDevice) {
  std::string_view node = hidrawDevice;
  if (node.starts_with(kDevicePrefix)) node.remove_prefix(kDevicePrefix.size());
  std::string path = "\\\\?\\hid#vid_" + HexDigits(vendorId, 4, HexLetters::kLower) + "&pid_" +
                     HexDigits(productId, 4, HexLetters::kLower);
  if (interfaceNumber >= 0) {
    // Windows writes the interface number as two hex digits, like the ids.
    path += "&mi_" + HexDigits(static_cast<unsigned>(interfaceNumber) & 0xFF, 2, HexLetters::kLower);
    path += "#";
  } else {
    path += "#";
    path += kInstancePrefix;
  }
  path += node;
  path += kHidClassSuffix;
  return path;
}

std::optional<std::string> HidrawDeviceOf(std::string_view windowsFormPath) {
  if (!windowsFormPath.ends_with(kHidClassSuffix)) return std::nullopt;
  const std::string_view rest =
      windowsFormPath.substr(0, windowsFormPath.size() - kHidClassSuffix.size());
  const std::size_t hash = rest.rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view node = rest.substr(hash + 1);
  if (node.starts_with(kInstancePrefix)) node.remove_prefix(kInstancePrefix.size());
  if (!IsHidrawNode(node)) return std::nullopt;
  return std::string(kDevicePrefix) + std::string(node);
}

}  // namespace tovikdfu
