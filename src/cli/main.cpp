// tovikdfu-cli: the companion program of the upgrade tool.

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/console.h"
#include "cli/device_commands.h"
#include "cli/exit_status.h"
#include "cli/operation_commands.h"
#include "cli/package_info_command.h"
#include "cli/pack_command.h"
#include "cli/station_command.h"
#include "package/utf8_path.h"
#include "transport/emulated_backend.h"
#include "transport/hidapi_backend.h"

namespace {

using tovikdfu::cli::kExitUsage;

// An empty file name is a mistake in the command line, not a file that cannot be read.
const CLI::Validator kNotEmpty(
    [](const std::string& text) { return text.empty() ? std::string("must not be empty") : ""; },
    "", "not empty");

// An empty result accepts the text. "007" passes; "0" and "000" fail for want of a digit other
// than zero, "-3" and "1.5" for a character that is no digit, and an empty text fails the second
// test.
const CLI::Validator kWholeNumberFromOne(
    [](const std::string& text) {
      return text.find_first_not_of("0123456789") == std::string::npos &&
                     text.find_first_not_of('0') != std::string::npos
                 ? std::string()
                 : "expected a whole number from 1, not " + text;
    },
    "N", "whole number from 1");

// A file name option. Arguments are UTF-8 (see Utf8Arguments), which a path made straight from
// the string would read in the system's narrow encoding.
CLI::Option* AddPathOption(CLI::App* command, const std::string& name,
                           std::filesystem::path& path, const std::string& description) {
  // The callback keeps a reference to `path`, so that object must still exist when the command
  // line is parsed. An option that is not given leaves `path` as it was.
  return command->add_option_function<std::string>(
      name, [&path](const std::string& text) { path = tovikdfu::PathFromUtf8(text); },
      description);
}

// Binds the options of `pack` to the fields of `request`, which the parser fills later; `request`
// must therefore outlive the parse. The tool, the image and the output file are required, and a
// missing one is a usage error.
void AddPack(CLI::App& app, tovikdfu::cli::PackRequest& request) {
  CLI::App* pack = app.add_subcommand(
      "pack", "Write a copy of a tool with a firmware package appended.\n"
              "Exit status: 0 packed, 1 a file could not be read or written, 2 usage error,\n"
              "3 the package would be refused (the message says what to change).");
  AddPathOption(pack, "--tool", request.tool, "The executable to copy (tovikdfu, tovikdfu-station or tovikdfu-cli)")
      ->required()
      ->check(kNotEmpty);
  AddPathOption(pack, "--image", request.image, "The signed MCUboot image")
      ->required()
      ->check(kNotEmpty);
  AddPathOption(pack, "--out", request.out, "Where to write the packed copy")
      ->required()
      ->check(kNotEmpty);
  pack->add_option("--caption", request.caption, "Window title, at most 128 bytes (UTF-8)");
  // capture_default_str copies the field's present value into the help text, so the defaults shown
  // are those that `request` holds when this runs.
  pack->add_option("--vid", request.vendorId, "USB vendor id, 0 for any")->capture_default_str();
  pack->add_option("--pid", request.productId, "USB product id, 0 for any")->capture_default_str();
  pack->add_option("--language", request.language, "zh or en")->capture_default_str();
  pack->add_option("--buffer-size", request.bufferSize,
                   "Device buffer size in bytes, 1 to 65535")
      ->capture_default_str();
  pack->add_option("--min-interval", request.minInterval,
                   "Pause in ms after an unacknowledged block, 0 to 65535")
      ->capture_default_str();
  pack->add_option("--filter", request.filter,
                   "Text a device path must contain, under 64 bytes: the first character as "
                   "typed, the others in either ASCII case; empty: any path")
      ->capture_default_str();
  // Optional, unlike the three files above, but when it is given it must name something.
  AddPathOption(pack, "--key", request.key,
                   "A PEM public key: the image's signature must verify with it (and its key "
                   "hash name it) before anything is written")
      ->check(kNotEmpty);
}

// What `inspect` was asked for; the parser writes it through AddInspect's options and main hands
// the fields to RunInspect.
struct InspectRequest {
  std::filesystem::path file;  // empty: this program's own file
  std::filesystem::path key;   // empty: the signature is not checked
  bool json = false;
};

void AddInspect(CLI::App& app, InspectRequest& request) {
  CLI::App* inspect = app.add_subcommand(
      "inspect", "Show the firmware package that a file carries.\n"
                 "Exit status: 0 shown (and with --key, verified), 1 the key cannot be read,\n"
                 "2 usage error, 3 no acceptable package or, with --key, a signature that does\n"
                 "not verify (reason on stderr).");
  // A name without dashes makes this a positional argument. It has no kNotEmpty check because an
  // empty path has a meaning here: the program's own file.
  AddPathOption(inspect, "FILE", request.file, "A packed tool (default: this program)");
  // The kNotEmpty check matters here: an empty path means that the signature is not checked, so
  // `--key ""` would otherwise pass as if no key had been asked for.
  AddPathOption(inspect, "--key", request.key,
                      "A PEM public key: check the image's signature with it as packing does")
      ->check(kNotEmpty);
  inspect->add_flag("--json", request.json, "One JSON object instead of text");
}

// What `list` was asked for. The two paths choose independently where the ids and filter come from
// and where the devices come from.
struct ListRequest {
  std::filesystem::path package;  // empty: this program's own file
  std::filesystem::path emulated;  // empty: the system's HID devices
  bool json = false;
};

// Binds the options of `list` to `request`, which must outlive the parse. Neither path is required
// or checked for being empty, since empty selects the default in both cases.
void AddList(CLI::App& app, ListRequest& request) {
  CLI::App* list = app.add_subcommand(
      "list", "List the devices that the package's vendor id, product id and filter select:\n"
              "index, name, path, serial number and location (where the device is plugged in;\n"
              "the USB ports, such as 1-1.4 on Linux or USB(4)#USB(2) on Windows; unknown for\n"
              "a device not on USB, such as a uhid device).\n"
              "Exit status: 0 listed (also when none is found), 1 the system's HID devices cannot\n"
              "be listed, 2 usage error, 3 package refused.");
  AddPathOption(list, "--package", request.package, "A packed tool (default: this program)");
  AddPathOption(list, "--emulated", request.emulated,
                   "Use the emulated devices served in this directory");
  list->add_flag("--json", request.json,
                 "One JSON array instead of text (keys index, display_text, path, serial_number,\n"
                 "location, accessible; an unknown serial number or location is \"\")");
}

// Runs `command` with the emulated devices of `emulated`, or the system's when it is empty.
template <typename Command>
int WithBackend(const std::filesystem::path& emulated, Command command) {
  // Just one of the two backends is built, so a run with emulated devices never constructs the one
  // for the system's devices. The backend is a local of this function and is gone when `command`
  // returns, so `command` must finish its work with it and keep no reference.
  if (!emulated.empty()) {
    tovikdfu::EmulatedBackend backend(emulated);
    return command(backend);
  }
  tovikdfu::HidapiBackend backend;
  return command(backend);
}

// The options of one `versions` or `upgrade` command. `emulated` stays outside the request because
// it chooses the backend, which RunDeviceOperation receives ready made.
struct OperationOptions {
  tovikdfu::cli::OperationRequest request;
  std::filesystem::path emulated;
};

// Called once for `versions` and once for `upgrade`, which take the same options. Each call needs
// an `options` object of its own that outlives the parse, because the options write straight into
// it.
void AddOperation(CLI::App& app, const char* name, const char* what, OperationOptions& options) {
  CLI::App* command = app.add_subcommand(
      name, std::string(what) +
                "\nThe log goes to stdout as the window shows it; Ctrl-C stops.\n"
                "Exit status: 0 success, 1 failed (also when no device matches: the log\n"
                "says so, or when the system's HID devices cannot be listed), 2 usage error, a --device index beyond a non-empty list or a\n"
                "--serial that more than one device has, 3 package refused, 130 stopped.");
  AddPathOption(command, "--package", options.request.package, "A packed tool (default: this program)");
  AddPathOption(command, "--emulated", options.emulated, "Use the emulated devices served in this directory");
  CLI::Option* device =
      command->add_option("--device", options.request.device, "Index in the device list (tovikdfu-cli list)")
          ->capture_default_str();
  // An empty serial number or location would leave the wanted identity blank, which means
  // selection by index, so kNotEmpty refuses it.
  CLI::Option* serial =
      command->add_option("--serial", options.request.wanted.serialNumber,
                          "Instead of --device: the device with this serial number (more than one: "
                          "usage error)")
          ->check(kNotEmpty);
  CLI::Option* location =
      command->add_option("--location", options.request.wanted.location,
                          "Instead of --device: the device plugged in here, as list shows it "
                          "(e.g. 1-1.4)")
          ->check(kNotEmpty);
  // These calls rule out every pair of the three options; two of them together are a usage error.
  // So when a serial number or location is given, the index keeps its default of 0, which is the
  // first entry of the list narrowed to that identity.
  device->excludes(serial)->excludes(location);
  serial->excludes(location);
}

// Completes the parsed request with what the parser cannot know, the operation and the state of
// the terminal, and runs it on the chosen backend.
int RunOperation(OperationOptions& options, tovikdfu::cli::DeviceOperation operation) {
  options.request.operation = operation;
  // The two streams are asked separately because colours go with the log on stdout and the
  // progress bar goes with stderr. With stdout sent to a file, the log has no colours but the bar
  // can still be drawn.
  options.request.terminal.colours = tovikdfu::cli::StandardOutputIsTerminal();
  options.request.terminal.progressBar = tovikdfu::cli::StandardErrorIsTerminal();
  // Declared before the backend is built and destroyed after it is gone, so Ctrl-C is turned into
  // a stop request for the whole time that a device may be in use.
  tovikdfu::cli::StopOnSignals stop;
  return WithBackend(options.emulated, [&](tovikdfu::HidBackend& backend) {
    return tovikdfu::cli::RunDeviceOperation(options.request, backend, stop.token(), std::cout,
                                             std::cerr);
  });
}

// The options of `station`, with the backend's directory kept apart from the request for
// WithBackend.
struct StationOptions {
  tovikdfu::cli::StationRequest request;
  std::filesystem::path emulated;
};

// Binds the options of `station` to `options`, which must outlive the parse. The terminal fields
// of the request are not options; main fills them in after parsing.
void AddStation(CLI::App& app, StationOptions& options) {
  CLI::App* station = app.add_subcommand(
      "station",
      "Upgrade every device the package selects that is present now, side by side, then end;\n"
      "with --watch, each device as it is plugged in, until Ctrl-C.\n"
      "On a terminal a table shows every device's step, progress, rate and result. Otherwise\n"
      "each device's log lines go to stdout behind its location and serial number\n"
      "([1-1.4 SN0042] 6.Download Firmware program), its result after them. One summary line\n"
      "at the end. Ctrl-C stops every device at its next checkpoint.\n"
      "Exit status: 0 every device succeeded or was current, 1 at least one failed or was\n"
      "unconfirmed, or the system's HID devices cannot be listed, 2 usage error or no device present (without --watch), 3 package refused,\n"
      "130 a device was stopped.");
  AddPathOption(station, "--package", options.request.package, "A packed tool (default: this program)");
  AddPathOption(station, "--emulated", options.emulated,
                      "Use the emulated devices served in this directory");
  AddPathOption(station, "--record", options.request.record,
                      "Append one JSON line per finished device to this file, forced to disk as\n"
                      "each device finishes (keys in docs/station.md)")
      ->check(kNotEmpty);
  station->add_flag("--skip-current", options.request.skipCurrent,
                    "Read each device's versions first; leave a device whose Controller or App\n"
                    "version is the image's alone (result current)");
  // The parser sets just the `watch` field for this flag; it does not set `skipCurrent` along with
  // it.
  station->add_flag("--watch", options.request.watch,
                    "Keep running until Ctrl-C or SIGTERM and upgrade each device as it appears\n"
                    "(implies --skip-current). A device is not started again while it stays\n"
                    "plugged in after its attempt, a failed one included: unplug it and plug it\n"
                    "back to try again");
  // Zero is refused instead of being read as "no limit"; leaving the option out is the way to ask
  // for all devices at once.
  station->add_option("--jobs", options.request.jobs,
                      "Upgrade at most this many devices at the same time (default: all)")
      ->check(kWholeNumberFromOne);
}

// `file` is bound by reference and stays empty when no FILE is given, which selects this program's
// own package.
void AddUdevRule(CLI::App& app, std::filesystem::path& file) {
  CLI::App* rule = app.add_subcommand(
      "udev-rule", "Print the udev rule that lets the user at the seat open the package's\n"
                   "devices (Linux). Exit status: 0 printed, 2 usage error, 3 package refused.");
  AddPathOption(rule, "FILE", file, "A packed tool (default: this program)");
}

}  // namespace

// Declares every subcommand, parses the command line once, then runs the chosen subcommand and
// returns its exit status. The request objects live here because the options hold references to
// them from their declaration until the parse.
int main(int argc, char** argv) {
  CLI::App app("tovikdfu-cli: firmware packages and device upgrades from a terminal.\n"
               "Numbers are decimal or 0x-hex.",
               "tovikdfu-cli");
  // Options are --name and -n only. CLI11 on Windows also takes /name for an option, which turns
  // a file named from the drive's root (inspect /tools/tool.exe) into an unknown option. Set
  // before the subcommands are added: each copies the setting from the app when it is made.
  app.allow_windows_style_options(false);
  // Exactly one subcommand must be given. The dispatch below depends on it: its last line runs
  // `inspect` without asking.
  app.require_subcommand(1);
  tovikdfu::cli::PackRequest pack;
  InspectRequest inspect;
  ListRequest list;
  std::filesystem::path udevRuleFile;
  AddPack(app, pack);
  AddInspect(app, inspect);
  AddList(app, list);
  AddUdevRule(app, udevRuleFile);
  // Two objects, so that the defaults and values of one command never mix with those of the other.
  OperationOptions versions;
  OperationOptions upgrade;
  AddOperation(app, "versions", "Read the Controller and App firmware versions of a device.",
               versions);
  AddOperation(app, "upgrade", "Upgrade a device with the package's image.", upgrade);
  StationOptions station;
  AddStation(app, station);

  // `arguments` owns the bytes that `utf8Argv` points into, so it must stay unchanged until the
  // parse is over.
  std::vector<std::string> arguments = tovikdfu::cli::Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  // The loop variable has to be a reference: data() of a copy would dangle after each round. The
  // program's name stays in first place, where the parser expects it.
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::CallForHelp& help) {
    // Asking for help arrives as an exception too. Its type derives from ParseError, so this
    // handler must come first or --help would end with the usage status. Here exit() prints the
    // help and returns 0.
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // Called for the message it prints; the library's own error number is dropped so that every
    // parse error ends with the one documented status, 2.
    app.exit(error);
    return kExitUsage;
  }

  // Comes before any command writes: on Windows it switches the console's output to UTF-8, the
  // encoding of the texts printed from here on.
  tovikdfu::cli::PrepareConsole();
  if (app.got_subcommand("pack")) return tovikdfu::cli::RunPack(pack, std::cout, std::cerr);
  if (app.got_subcommand("list")) {
    // Capturing by reference is enough, since WithBackend calls the lambda before it returns.
    return WithBackend(list.emulated, [&](tovikdfu::HidBackend& backend) {
      return tovikdfu::cli::RunList(list.package, backend, list.json, std::cout, std::cerr);
    });
  }
  if (app.got_subcommand("versions")) {
    return RunOperation(versions, tovikdfu::cli::DeviceOperation::kVersions);
  }
  if (app.got_subcommand("upgrade")) {
    return RunOperation(upgrade, tovikdfu::cli::DeviceOperation::kUpgrade);
  }
  if (app.got_subcommand("station")) {
    // The table needs the same kind of terminal as the colours, so one answer serves both; when
    // stdout goes to a file or a pipe, the station writes log lines instead.
    station.request.colours = tovikdfu::cli::StandardOutputIsTerminal();
    station.request.table = station.request.colours;
    // If the size cannot be read, the request keeps its default columns and rows. The size is
    // taken once, before the station starts: on Windows a window from column 0 to column 119 gives
    // 120.
    if (const auto screen = tovikdfu::cli::StandardOutputSize(); station.request.table && screen) {
      station.request.columns = screen->columns;
      station.request.rows = screen->rows;
    }
    // As in RunOperation, it outlives the backend, so a stop request can reach the station until
    // its last device is done.
    tovikdfu::cli::StopOnSignals stop;
    return WithBackend(station.emulated, [&](tovikdfu::HidBackend& backend) {
      return tovikdfu::cli::RunStation(station.request, backend, stop.token(), std::cout,
                                       std::cerr);
    });
  }
  if (app.got_subcommand("udev-rule")) {
    return tovikdfu::cli::RunUdevRule(udevRuleFile, std::cout, std::cerr);
  }
  // Only `inspect` is left at this point. A new subcommand needs its own branch above, or it would
  // end up here.
  return tovikdfu::cli::RunInspect(inspect.file, inspect.json, inspect.key, std::cout, std::cerr);
}
