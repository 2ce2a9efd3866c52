#include "transport/usb_location.h"

#include <algorithm>
#include <fstream>

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute file; empty when it cannot be read.
std::string Attribute(const fs::path& file) {
  std::ifstream stream(file);
  std::string line;
  std::getline(stream, line);
  return line;
}

bool IsUnder(const fs::path& directory, const fs::path& root) {
  const auto [rootEnd, directoryAt] =
      std::mismatch(root.begin(), root.end(), directory.begin(), directory.end());
  return rootEnd == root.end() && directoryAt != directory.end();
}

}  // namespace

std::string UsbPortPathOfHidraw(const fs::path& sysfsRoot, std::string_view hidrawDevice) {
  const fs::path node = fs::path(hidrawDevice).filename();
  if (node.empty() || node == "." || node == "..") return {};
  std::error_code error;
  const fs::path root = fs::canonical(sysfsRoot, error);
  if (error) return {};
  const fs::path hidDevice = fs::canonical(root / "class" / "hidraw" / node / "device", error);
  if (error) return {};
  for (fs::path directory = hidDevice; IsUnder(directory, root);
       directory = directory.parent_path()) {
    if (!fs::exists(directory / "busnum", error) || !fs::exists(directory / "devpath", error)) {
      continue;
    }
    const std::string bus = Attribute(directory / "busnum");
    const std::string port = Attribute(directory / "devpath");
    // A root hub (devpath 0) is not where a device is plugged in.
    if (bus.empty() || port.empty() || port == "0") return {};
    return bus + "-" + port;
  }
  return {};
}

}  // namespace tovikdfu
