// tovikdfu-devsim: serves emulated upgrade-protocol devices in a directory, or as kernel HID
// devices through /dev/uhid, until it is stopped (SIGINT or SIGTERM), for the demo, end-to-end
// tests and anyone trying the tool without hardware.

#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "devsim/emulated_device.h"
#include "devsim/uhid_device.h"

namespace {

using namespace tovikdfu::devsim;

FirmwareVersion ParseVersion(const std::string& text) {
  unsigned major = 0, minor = 0, revision = 0, build = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &major, &minor, &revision, &build, &tail) != 4 ||
      major > 0xFF || minor > 0xFF || revision > 0xFFFF) {
    throw CLI::ValidationError("version", "expected MAJOR.MINOR.REVISION.BUILD, not " + text);
  }
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
          static_cast<std::uint16_t>(revision), build};
}

// A whole decimal number from 0 up; nothing for anything else.
std::optional<int> Count(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// COMMAND:OCCURRENCE:KIND[:MS], e.g. data:0:no-reply, verify:0:wrong-crc, start:0:late:3100.
FaultPlan ParseFault(const std::string& text) {
  static const std::map<std::string, std::uint8_t> commands = {
      {"version", 0x00}, {"info", 0x01},  {"start", 0x02}, {"verify", 0x03},
      {"restart", 0x04}, {"data", 0x10},  {"dfu", 0x20},   {"ping", 0x55}};
  static const std::map<std::string, Fault> kinds = {
      {"no-reply", Fault::kNoReply},       {"wrong-code", Fault::kWrongCode},
      {"wrong-status", Fault::kWrongStatus}, {"wrong-index", Fault::kWrongIndex},
      {"wrong-crc", Fault::kWrongCrc},     {"garbage", Fault::kGarbage},
      {"second-reply-missing", Fault::kSecondReplyMissing},
      {"late", Fault::kLate},              {"disconnect", Fault::kDisconnect}};
  std::stringstream stream(text);
  std::string command, occurrence, kind, delay = "0", rest;
  std::getline(stream, command, ':');
  std::getline(stream, occurrence, ':');
  std::getline(stream, kind, ':');
  std::getline(stream, delay, ':');
  const std::optional<int> index = Count(occurrence);
  const std::optional<int> delayMs = Count(delay);
  if (!commands.count(command) || !kinds.count(kind) || !index || !delayMs ||
      std::getline(stream, rest)) {
    throw CLI::ValidationError("--fault", "expected COMMAND:OCCURRENCE:KIND[:MS] with whole "
                                          "numbers from 0, not " + text);
  }
  return {commands.at(command), *index, kinds.at(kind), *delayMs};
}

// The instance part of the path of device `index`. It carries this process's id: the in-use
// lock is named after the path and is system-wide, so two copies serving at the same time (two
// test runs, a demo beside a test) must not give their devices the same paths.
std::string InstanceNode(int index, const std::string& suffix = "") {
  return "emu" + std::to_string(index) + suffix + "-" + std::to_string(::getpid());
}

// Device `index`'s serial number: EMU<n>, or with a prefix the prefix and n in four digits.
std::string SerialNumber(const std::optional<std::string>& prefix, int index) {
  if (!prefix) return "EMU" + std::to_string(index);
  char number[16];
  std::snprintf(number, sizeof number, "%04d", index);
  return *prefix + number;
}

std::string InterfacePath(unsigned vid, unsigned pid, int interfaceNumber, const std::string& node) {
  char path[160];
  std::snprintf(path, sizeof path,
                "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02x#%s#{4d1e55b2-f16f-11cf-88cb-001111000030}", vid,
                pid, static_cast<unsigned>(interfaceNumber), node.c_str());
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("tovikdfu-devsim: emulated devices that speak the upgrade protocol, served in a "
               "directory (--dir) or as kernel HID devices (--uhid) until SIGINT or SIGTERM.",
               "tovikdfu-devsim");
  app.footer(
      "With --uhid every device is a Linux HID device made through /dev/uhid (needs the uhid "
      "module, modprobe uhid, and root): the system lists it with a hidraw node and "
      "vendor-defined 64-byte input and output reports without report IDs. The kernel reports "
      "no manufacturer and no interface number for it, so --manufacturer and --interface are "
      "ignored; --product is its name, EMU<n> (or --serial-prefix's) its serial number. A "
      "restart destroys the device and creates it again under whatever node the kernel gives "
      "it, so --restart-new-path is ignored, and so is --report-us: the reports take the "
      "kernel's time. A uhid device has no USB port, so it has no location and "
      "--location-prefix is ignored.\n"
      "Every device keeps its serial number and location across its restarts, also when it "
      "comes back under a new path.\n");
  std::string directory;
  bool uhid = false;
  int count = 1;
  unsigned vid = 0x1915, pid = 0x520F;
  int interfaceNumber = 2;
  std::string manufacturer = "tovikdfu", product = "Emulated BLE dongle";
  std::string controllerVersion = "1.0.0.1", appVersion = "1.0.0.1";
  DeviceConfig config;
  std::string restartTarget = "app";
  RestartPlan restart;
  bool newPath = false;
  int reportMicros = 0;
  std::vector<std::string> faults;
  std::optional<std::string> serialPrefix;
  std::optional<std::string> locationPrefix;
  CLI::Option* dirOption =
      app.add_option("--dir", directory, "Directory to serve the interfaces in (unless --uhid)");
  app.add_flag("--uhid", uhid, "Kernel HID devices through /dev/uhid instead of a directory")
      ->excludes(dirOption);
  app.add_option("--count", count, "Number of devices")->capture_default_str();
  app.add_option("--vid", vid, "USB vendor id")->capture_default_str();
  app.add_option("--pid", pid, "USB product id")->capture_default_str();
  app.add_option("--interface", interfaceNumber, "Interface number (&MI_NN); ignored with --uhid")
      ->capture_default_str();
  app.add_option("--manufacturer", manufacturer, "Manufacturer string; ignored with --uhid")
      ->capture_default_str();
  app.add_option("--product", product, "Product string; with --uhid the device's name")
      ->capture_default_str();
  app.add_option("--serial-prefix", serialPrefix,
                 "Device n's serial number is this prefix followed by n in four digits "
                 "(P0000, P0001, ...); without it EMU<n>");
  app.add_option("--location-prefix", locationPrefix,
                 "Device n's location is this prefix followed by n+1 (1-1. gives 1-1.1, 1-1.2, "
                 "...); without it the location is unknown; ignored with --uhid");
  app.add_option("--controller-version", controllerVersion, "MAJOR.MINOR.REVISION.BUILD")
      ->capture_default_str();
  app.add_option("--app-version", appVersion, "MAJOR.MINOR.REVISION.BUILD")->capture_default_str();
  app.add_option("--buffer-size", config.bufferSize, "Device buffer size in bytes")->capture_default_str();
  app.add_option("--info-target", config.imageInfoTarget, "Byte 3 of the image-info reply")
      ->capture_default_str();
  app.add_option("--restart-target", restartTarget, "Which part runs the image after a restart")
      ->check(CLI::IsMember({"controller", "app", "both"}))
      ->capture_default_str();
  app.add_option("--restart-gone-ms", restart.goneAfterMs, "Time from the restart reply to leaving")
      ->capture_default_str();
  app.add_option("--restart-back-ms", restart.backAfterMs, "Time off the bus during a restart")
      ->capture_default_str();
  app.add_flag("--restart-new-path", newPath,
               "Come back from a restart under another path; ignored with --uhid");
  app.add_flag("--never-back", restart.never, "Do not come back from a restart");
  app.add_option("--report-us", reportMicros,
                 "Time of one report on the bus, each way (1000: full speed); ignored with --uhid")
      ->capture_default_str();
  app.add_option("--fault", faults, "COMMAND:OCCURRENCE:KIND[:MS]; commands ping dfu info start "
                                    "data verify restart version; kinds no-reply wrong-code "
                                    "wrong-status wrong-index wrong-crc garbage "
                                    "second-reply-missing late disconnect");
  try {
    app.parse(argc, argv);
    config.controllerVersion = ParseVersion(controllerVersion);
    config.appVersion = ParseVersion(appVersion);
    for (const std::string& fault : faults) config.faults.push_back(ParseFault(fault));
    if (config.bufferSize == 0) throw CLI::ValidationError("--buffer-size", "must be at least 1");
    if (!uhid && directory.empty()) throw CLI::RequiredError("--dir (or --uhid)");
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  config.restartTarget = restartTarget == "controller" ? RestartTarget::kController
                         : restartTarget == "both"     ? RestartTarget::kBoth
                                                       : RestartTarget::kApp;

  // Stop on SIGINT/SIGTERM: block them everywhere and wait for one here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::vector<std::unique_ptr<EmulatedDevice>> devices;
  std::vector<std::unique_ptr<UhidDevice>> kernelDevices;
  try {
    for (int i = 0; i < count; ++i) {
      const std::string serial = SerialNumber(serialPrefix, i);
      if (uhid) {
        UhidIdentity identity;
        identity.vendorId = static_cast<std::uint16_t>(vid);
        identity.productId = static_cast<std::uint16_t>(pid);
        identity.name = product;
        identity.phys = "tovikdfu-devsim/uhid" + std::to_string(i);
        identity.uniq = serial;
        kernelDevices.push_back(std::make_unique<UhidDevice>(identity, config, restart));
        continue;
      }
      tovikdfu::HidInterfaceInfo info;
      info.vendorId = static_cast<std::uint16_t>(vid);
      info.productId = static_cast<std::uint16_t>(pid);
      info.interfaceNumber = interfaceNumber;
      info.manufacturer = manufacturer;
      info.product = product;
      info.serialNumber = serial;
      if (locationPrefix) info.location = *locationPrefix + std::to_string(i + 1);
      info.path = InterfacePath(vid, pid, interfaceNumber, InstanceNode(i));
      RestartPlan plan = restart;
      if (newPath) plan.newPath = InterfacePath(vid, pid, interfaceNumber, InstanceNode(i, "r"));
      devices.push_back(std::make_unique<EmulatedDevice>(directory, "dev" + std::to_string(i),
                                                         info, config, plan, reportMicros));
    }
  } catch (const std::exception& error) {
    std::cerr << "tovikdfu-devsim: " << error.what() << "\n";
    return 1;
  }
  std::cout << "serving " << count << (uhid ? " uhid" : " emulated") << " device"
            << (count == 1 ? "" : "s");
  if (!uhid) std::cout << " in " << directory;
  std::cout << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}
