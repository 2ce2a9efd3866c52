/*
 * Runs `versions` or `upgrade` on one device. The package's settings and the wanted identity
 * narrow the device list, the selection is checked, and then DeviceOperations does the work with a
 * TerminalHost for its output. Its numeric result becomes the exit status.
 */
#include "cli/operation_commands.h"

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "cli/listing_failure.h"
#include "protocol/device_operations.h"

namespace tovikdfu::cli {
namespace {

// Expects at least one field to be set; the caller asks only for a wanted identity that is not
// blank.
std::string WantedText(const DeviceIdentity& wanted) {
  if (wanted.location.empty()) return "serial number " + wanted.serialNumber;
  if (wanted.serialNumber.empty()) return "location " + wanted.location;
  return "serial number " + wanted.serialNumber + " at location " + wanted.location;
}

}  // namespace

int RunDeviceOperation(const OperationRequest& request, HidBackend& backend, std::stop_token stop,
                       std::ostream& out, std::ostream& err) {
  const char* name = request.operation == DeviceOperation::kUpgrade ? "upgrade" : "versions";
  const std::optional<Package> package = LoadCommandPackage(request.package, name, err);
  if (!package) return kExitRefused;

  UiTexts texts{package->settings.language};
  DeviceList list;
  list.ApplySettings(package->settings);
  // A device asked for by identity is the only one listed, as if no other were plugged in.
  list.SelectOnly(request.wanted);
  list.RefreshDeviceList(backend);
  if (SayListingFailure(backend, name, err)) return kExitFailed;
  // Several matches are an error only for a wanted identity; otherwise the index picks one.
  if (list.count() > 1 && request.wanted != DeviceIdentity{}) {
    err << "tovikdfu-cli " << name << ": " << list.count() << " devices have "
        << WantedText(request.wanted) << " and cannot be told apart"
        << (request.wanted.location.empty() ? "; select one with --location" : "") << "\n";
    return kExitUsage;
  }
  // An empty list passes on purpose: the operation itself then logs that no device matches and
  // fails.
  if (list.count() > 0 && (request.device < 0 || request.device >= list.count())) {
    err << "tovikdfu-cli " << name << ": there is no device " << request.device << "; "
        << list.count() << " listed (tovikdfu-cli list)\n";
    return kExitUsage;
  }

  TerminalHost host(out, err, request.terminal, request.device, stop);
  DeviceChannel channel(backend);
  DeviceOperations operations(
      {channel, list, backend, package->image, package->settings, texts, host});
  const int result = request.operation == DeviceOperation::kUpgrade ? operations.RunUpgrade()
                                                                     : operations.RunVersionQuery();
  host.FinishProgress();
  // Tested before the sign of `result`, so that a stop ends with its own status and AfterStop
  // runs.
  if (result == kOperationStopped) {
    operations.AfterStop();
    return kExitStopped;
  }
  return result > 0 ? kExitSuccess : kExitFailed;
}

}  // namespace tovikdfu::cli
