// tovikdfu-cli: the companion program of the upgrade tool.

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/exit_status.h"
#include "cli/package_info_command.h"
#include "cli/pack_command.h"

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("tovikdfu-cli: firmware packages and device upgrades from a terminal.\n"
               "Numbers are decimal or 0x-hex.",
               "tovikdfu-cli");
  app.require_subcommand(1);
  tovikdfu::cli::PackRequest pack;
  InspectRequest inspect;
  AddPack(app, pack);
  AddInspect(app, inspect);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }

  if (app.got_subcommand("pack")) return tovikdfu::cli::RunPack(pack, std::cout, std::cerr);
  return tovikdfu::cli::RunInspect(inspect.file, inspect.json, std::cout, std::cerr);
}
