// tovikdfu-cli: the companion program of the upgrade tool.

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/device_commands.h"
#include "cli/exit_status.h"
#include "cli/package_info_command.h"
#include "cli/pack_command.h"
#include "transport/emulated_backend.h"
#include "transport/hidapi_backend.h"

namespace {

using tovikdfu::cli::kExitUsage;

void AddPack(CLI::App& app, tovikdfu::cli::PackRequest& request) {
  CLI::App* pack = app.add_subcommand(
      "pack", "Write a copy of a tool with a firmware package appended.\n"
              "Exit status: 0 packed, 1 a file could not be read or written, 2 usage error,\n"
              "3 the package would be refused (the message says what to change).");
  pack->add_option("--tool", request.tool, "The executable to copy (tovikdfu or tovikdfu-cli)")
      ->required();
  pack->add_option("--image", request.image, "The signed MCUboot image")->required();
  pack->add_option("--out", request.out, "Where to write the packed copy")->required();
  pack->add_option("--caption", request.caption, "Window title, at most 128 bytes (UTF-8)");
  pack->add_option("--vid", request.vendorId, "USB vendor id")->capture_default_str();
  pack->add_option("--pid", request.productId, "USB product id")->capture_default_str();
  pack->add_option("--language", request.language, "zh or en")->capture_default_str();
  pack->add_option("--buffer-size", request.bufferSize,
                   "Device buffer size in bytes, 1 to 65535")
      ->capture_default_str();
  pack->add_option("--min-interval", request.minInterval,
                   "Pause in ms after an unacknowledged block, 0 to 65535")
      ->capture_default_str();
  pack->add_option("--filter", request.filter,
                   "Text a device path must contain (case-insensitive), under 64 bytes")
      ->capture_default_str();
}

struct InspectRequest {
  std::filesystem::path file;  // empty: this program's own file
  bool json = false;
};

void AddInspect(CLI::App& app, InspectRequest& request) {
  CLI::App* inspect = app.add_subcommand(
      "inspect", "Show the firmware package that a file carries.\n"
                 "Exit status: 0 shown, 2 usage error, 3 no acceptable package (reason on stderr).");
  inspect->add_option("FILE", request.file, "A packed tool (default: this program)");
  inspect->add_flag("--json", request.json, "One JSON object instead of text");
}

struct ListRequest {
  std::filesystem::path package;  // empty: this program's own file
  std::filesystem::path emulated;  // empty: the system's HID devices
  bool json = false;
};

void AddList(CLI::App& app, ListRequest& request) {
  CLI::App* list = app.add_subcommand(
      "list", "List the devices that the package's vendor id, product id and filter select.\n"
              "Exit status: 0 listed (also when none is found), 2 usage error, 3 package refused.");
  list->add_option("--package", request.package, "A packed tool (default: this program)");
  list->add_option("--emulated", request.emulated,
                   "Use the emulated devices served in this directory");
  list->add_flag("--json", request.json, "One JSON array instead of text");
}

int RunListWithBackend(const ListRequest& request) {
  if (!request.emulated.empty()) {
    tovikdfu::EmulatedBackend backend(request.emulated);
    return tovikdfu::cli::RunList(request.package, backend, request.json, std::cout, std::cerr);
  }
  tovikdfu::HidapiBackend backend;
  return tovikdfu::cli::RunList(request.package, backend, request.json, std::cout, std::cerr);
}

void AddUdevRule(CLI::App& app, std::filesystem::path& file) {
  CLI::App* rule = app.add_subcommand(
      "udev-rule", "Print the udev rule that lets the user at the seat open the package's\n"
                   "devices (Linux). Exit status: 0 printed, 2 usage error, 3 package refused.");
  rule->add_option("FILE", file, "A packed tool (default: this program)");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("tovikdfu-cli: firmware packages and device upgrades from a terminal.\n"
               "Numbers are decimal or 0x-hex.",
               "tovikdfu-cli");
  app.require_subcommand(1);
  tovikdfu::cli::PackRequest pack;
  InspectRequest inspect;
  ListRequest list;
  std::filesystem::path udevRuleFile;
  AddPack(app, pack);
  AddInspect(app, inspect);
  AddList(app, list);
  AddUdevRule(app, udevRuleFile);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }

  if (app.got_subcommand("pack")) return tovikdfu::cli::RunPack(pack, std::cout, std::cerr);
  if (app.got_subcommand("list")) return RunListWithBackend(list);
  if (app.got_subcommand("udev-rule")) {
    return tovikdfu::cli::RunUdevRule(udevRuleFile, std::cout, std::cerr);
  }
  return tovikdfu::cli::RunInspect(inspect.file, inspect.json, std::cout, std::cerr);
}
