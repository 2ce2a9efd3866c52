/*
 * Runs the `list` and `udev-rule` commands. Both first load the package and take the vendor and
 * product ids from its settings. `list` gives those settings to a device list, refreshes it from
 * the backend and prints the entries as text or JSON, while `udev-rule` never touches a device and
 * only fills the ids into a rule template. Results go to `out` and refusals to `err`, so the
 * output can be piped.
 */
#include "cli/device_commands.h"

#include <nlohmann/json.hpp>

#include <string>

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "cli/listing_failure.h"
#include "cli/udev_rule_template.h"
#include "package/hex_text.h"
#include "transport/device_list.h"

namespace tovikdfu::cli {
namespace {

constexpr std::string_view kPermissionFix =
    "no permission to open it: tovikdfu-cli udev-rule | sudo tee "
    "/etc/udev/rules.d/70-tovikdfu.rules && sudo udevadm control --reload && sudo udevadm trigger";

// An id as sysfs writes it, and so as udev compares it: four lower-case digits.
std::string IdText(std::uint16_t id) { return HexDigits(id, 4, HexLetters::kLower); }

// Puts `id` in place of `placeholder`; an id of 0 means any, so its whole ", "-separated
// condition goes instead (a rule asking for id 0000 would match no device).
void FillIdCondition(std::string& rule, std::string_view placeholder, std::uint16_t id) {
  // The search resumes at `at`, so text before the last change is not scanned again.
  for (std::size_t at = rule.find(placeholder); at != std::string::npos;
       at = rule.find(placeholder, at)) {
    if (id != 0) {
      rule.replace(at, placeholder.size(), IdText(id));
      continue;
    }
    // With id 0 and "a, b==X, c", where X is the placeholder, `begin` is 3 and `end` is 7; six
    // characters go and "a, c" is left. A first condition has no separator before it, so the cut
    // starts at 0.
    const std::size_t separator = rule.rfind(", ", at);
    const std::size_t begin = separator == std::string::npos ? 0 : separator + 2;
    const std::size_t end = rule.find(", ", at);
    rule.erase(begin, end == std::string::npos ? std::string::npos : end + 2 - begin);
    at = begin;
  }
}

// The result is a view into `text`, which must outlive it.
std::string_view OrMissing(const std::string& text, std::string_view missing) {
  return text.empty() ? missing : std::string_view(text);
}

}  // namespace

int RunList(const std::filesystem::path& packageFile, HidBackend& backend, bool json,
            std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(packageFile, "list", err);
  if (!package) return kExitRefused;
  DeviceList list;
  list.ApplySettings(package->settings);
  list.RefreshDeviceList(backend);
  // Has to come before the count is looked at: a failed listing would otherwise read as "no
  // device".
  if (SayListingFailure(backend, "list", err)) return kExitFailed;

  if (json) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (int index = 0; index < list.count(); ++index) {
      const DeviceEntry& entry = *list.EntryAt(index);
      devices.push_back({{"index", index},
                         {"display_text", entry.displayText},
                         {"path", entry.path},
                         {"serial_number", entry.identity.serialNumber},
                         {"location", entry.identity.location},
                         {"accessible", entry.accessible}});
    }
    // The `replace` handler puts U+FFFD in place of invalid UTF-8 in a device's strings; the
    // default handler would throw.
    out << devices.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return kExitSuccess;
  }
  if (list.count() == 0) {
    // Goes to `err` and the status stays success, since finding nothing is a valid listing. JSON
    // callers get an empty array instead.
    err << "no device with VID=" << IdText(list.vendorId()) << " PID=" << IdText(list.productId())
        << " whose path contains \"" << list.filter() << "\"\n";
  }
  for (int index = 0; index < list.count(); ++index) {
    const DeviceEntry& entry = *list.EntryAt(index);
    out << index << "  " << entry.displayText << "  " << entry.path << "  serial "
        << OrMissing(entry.identity.serialNumber, "(none)") << "  location "
        << OrMissing(entry.identity.location, "(unknown)");
    if (!entry.accessible) out << "  (" << kPermissionFix << ")";
    out << "\n";
  }
  return kExitSuccess;
}

int RunUdevRule(const std::filesystem::path& packageFile, std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(packageFile, "udev-rule", err);
  if (!package) return kExitRefused;
  std::string rule(kUdevRuleTemplate);
  FillIdCondition(rule, "@VENDOR_ID@", static_cast<std::uint16_t>(package->settings.vendorId));
  FillIdCondition(rule, "@PRODUCT_ID@", static_cast<std::uint16_t>(package->settings.productId));
  out << rule;
  return kExitSuccess;
}

}  // namespace tovikdfu::cli
