#include "cli/device_commands.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "cli/udev_rule_template.h"
#include "transport/device_list.h"

namespace tovikdfu::cli {
namespace {

constexpr std::string_view kPermissionFix =
    "no permission to open it: tovikdfu-cli udev-rule | sudo tee "
    "/etc/udev/rules.d/70-tovikdfu.rules && sudo udevadm control --reload && sudo udevadm trigger";

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", unsigned{value});
  return text;
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

int RunList(const std::filesystem::path& packageFile, HidBackend& backend, bool json,
            std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(packageFile, "list", err);
  if (!package) return kExitRefused;
  DeviceList list;
  list.ApplySettings(package->settings);
  list.RefreshDeviceList(backend);

  if (json) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (int index = 0; index < list.count(); ++index) {
      const DeviceEntry& entry = *list.EntryAt(index);
      devices.push_back({{"index", index},
                         {"display_text", entry.displayText},
                         {"path", entry.path},
                         {"accessible", entry.accessible}});
    }
    out << devices.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return kExitSuccess;
  }
  if (list.count() == 0) {
    err << "no device with VID=" << Hex4(list.vendorId()) << " PID=" << Hex4(list.productId())
        << " whose path contains \"" << list.filter() << "\"\n";
  }
  for (int index = 0; index < list.count(); ++index) {
    const DeviceEntry& entry = *list.EntryAt(index);
    out << index << "  " << entry.displayText << "  " << entry.path;
    if (!entry.accessible) out << "  (" << kPermissionFix << ")";
    out << "\n";
  }
  return kExitSuccess;
}

int RunUdevRule(const std::filesystem::path& packageFile, std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(packageFile, "udev-rule", err);
  if (!package) return kExitRefused;
  std::string rule(kUdevRuleTemplate);
  ReplaceAll(rule, "@VENDOR_ID@", Hex4(static_cast<std::uint16_t>(package->settings.vendorId)));
  ReplaceAll(rule, "@PRODUCT_ID@", Hex4(static_cast<std::uint16_t>(package->settings.productId)));
  out << rule;
  return kExitSuccess;
}

}  // namespace tovikdfu::cli
