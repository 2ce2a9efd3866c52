// tovikdfu-devsim: serves emulated upgrade-protocol devices in a directory, or as kernel HID
// devices through /dev/uhid, until it is stopped (SIGINT or SIGTERM), for the demo, end-to-end
// tests and anyone trying the tool without hardware.

#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "devsim/emulated_device.h"
#include "devsim/option_values.h"
#include "devsim/plug_timeline.h"
#include "devsim/uhid_device.h"

namespace {

using namespace tovikdfu::devsim;

// The instance part of the path of device `index`. It carries this process's id: the in-use
// lock is named after the path and is system-wide, so two copies serving at the same time (two
// test runs, a demo beside a test) must not give their devices the same paths.
std::string InstanceNode(int index, const std::string& suffix = "") {
  // The suffix sits between index and process id, so device 0 of process 4242 is emu0-4242, and
  // with the suffix "r" it is emu0r-4242.
  return "emu" + std::to_string(index) + suffix + "-" + std::to_string(::getpid());
}

// Device `index`'s serial number: the shared one when given (twins), else EMU<n>, or with a
// prefix the prefix and n in four digits.
std::string SerialNumber(const std::optional<std::string>& shared,
                         const std::optional<std::string>& prefix, int index) {
  // The shared serial wins over the prefix, though the command line refuses the two options
  // together.
  if (shared) return *shared;
  if (!prefix) return "EMU" + std::to_string(index);
  // Room for any 32-bit int with its sign and terminator. The width is a minimum, not a limit:
  // with the prefix P, index 7 gives P0007 and index 12345 gives P12345.
  char number[16];
  std::snprintf(number, sizeof number, "%04d", index);
  return *prefix + number;
}

// Builds a path in the form Windows gives HID interfaces, with the numbers in lower-case hex.
// Vendor 0x1915, product 0x520F, interface 2 and node emu0-4242 give vid_1915, pid_520f, mi_02 and
// then the node. Only the node differs between the devices of one run, so it alone keeps their
// paths apart.
std::string InterfacePath(unsigned vid, unsigned pid, int interfaceNumber, const std::string& node) {
  char path[160];
  std::snprintf(path, sizeof path,
                "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02x#%s#{4d1e55b2-f16f-11cf-88cb-001111000030}", vid,
                pid, static_cast<unsigned>(interfaceNumber), node.c_str());
  return path;
}

}  // namespace

// Reads the options, blocks the stop signals, builds the devices and then sleeps until a signal
// arrives. The exit code is the parser's own for a bad command line, 1 when setting up a device
// throws, and 0 after SIGINT or SIGTERM.
int main(int argc, char** argv) {
  CLI::App app("tovikdfu-devsim: emulated devices that speak the upgrade protocol, served in a "
               "directory (--dir) or as kernel HID devices (--uhid) until SIGINT or SIGTERM.",
               "tovikdfu-devsim");
  app.footer(
      "With --uhid every device is a Linux HID device made through /dev/uhid (needs the uhid "
      "module, modprobe uhid, and root): the system lists it with a hidraw node and "
      "vendor-defined 64-byte input and output reports without report IDs. The kernel reports "
      "no manufacturer and no interface number for it, so --manufacturer and --interface are "
      "ignored; --product is its name, EMU<n> (or --serial-prefix's, or --serial) its serial number. A "
      "restart destroys the device and creates it again under whatever node the kernel gives "
      "it, so --restart-new-path is ignored, and so is --report-us: the reports take the "
      "kernel's time. A uhid device has no USB port, so it has no location and "
      "--location-prefix is ignored. Kernel devices are all there from the start and stay: "
      "--arrive-every, --stay-ms and --replug-ms are ignored.\n"
      "Every device keeps its serial number and location across its restarts, also when it "
      "comes back under a new path, and when it is plugged back in; then it is back under its "
      "first path, with the firmware versions it had. With --arrive-every or --stay-ms, each "
      "plugging in and unplugging (not a restart) is a line on stdout.\n"
      "The OCCURRENCE of a fault counts the command's exchanges since the start, across "
      "restarts and unplugging; that of a data fault counts acknowledgements since the last "
      "info command, so it hits every upgrade.\n");
  // The parser keeps references to these variables and writes through them in parse, so they must
  // outlive it. Their initial values are the defaults, and capture_default_str copies them into
  // the help text when it is called, so they have to be set before the options are added.
  std::string directory;
  bool uhid = false;
  int count = 1;
  unsigned vid = 0x1915, pid = 0x520F;
  int interfaceNumber = 2;
  std::string manufacturer = "tovikdfu", product = "Emulated BLE dongle";
  std::string controllerVersion = "1.0.0.1", appVersion = "1.0.0.1";
  // The template for every device. The parser fills the buffer size and the info target directly;
  // versions, faults and the restart target arrive as text and are converted after parsing.
  DeviceConfig config;
  std::string restartTarget = "app";
  RestartPlan restart;
  bool newPath = false;
  int reportMicros = 0;
  std::vector<std::string> faults;
  std::vector<std::string> deviceFaults;
  int arriveEveryMs = 0;
  PlugSchedule schedule;
  // Optional, so that an option left out can be told from one given an empty value.
  std::optional<std::string> serialPrefix;
  std::optional<std::string> sharedSerial;
  std::optional<std::string> locationPrefix;
  std::string namePrefix = "dev";
  CLI::Option* dirOption =
      app.add_option("--dir", directory,
                     "Directory to serve the interfaces in (unless --uhid); each is served on a "
                     "TCP port of 127.0.0.1 as well, which its description names");
  app.add_option("--name-prefix", namePrefix,
                 "Device n's files in the directory are named after this prefix and n: two "
                 "copies serving one directory each need a prefix of their own; ignored with "
                 "--uhid")
      ->check([](const std::string& prefix) {
        // A validator accepts by returning an empty string and refuses by returning the message.
        // The prefix becomes the start of a file name, dev giving dev0.json and dev0.sock for
        // device 0, so a separator in it would move the files to another folder.
        return prefix.empty() || prefix.find_first_of("/\\") != std::string::npos
                   ? std::string("must be a file name's start, without a folder")
                   : std::string();
      })
      ->capture_default_str();
  // Giving both --uhid and --dir is refused by the parser; giving neither is caught after parsing.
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
  CLI::Option* prefixOption =
      app.add_option("--serial-prefix", serialPrefix,
                     "Device n's serial number is this prefix followed by n in four digits "
                     "(P0000, P0001, ...); without it EMU<n>");
  app.add_option("--serial", sharedSerial,
                 "Every device's serial number is this one: twins, which without "
                 "--location-prefix nothing but their path tells apart")
      ->excludes(prefixOption);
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
                                    "second-reply-missing late disconnect short (the reply "
                                    "cut to 32 bytes, only with --uhid)");
  app.add_option("--device-fault", deviceFaults,
                 "N:COMMAND:OCCURRENCE:KIND[:MS]: a fault as --fault's for device N only "
                 "(from 0)");
  app.add_option("--arrive-every", arriveEveryMs,
                 "Device n is plugged in n times this many ms after the start; 0: all at once")
      ->check(WholeMilliseconds())
      ->capture_default_str();
  // Kept in a variable because --replug-ms needs this option: a replug time without a stay time is
  // refused.
  CLI::Option* stayOption =
      app.add_option("--stay-ms", schedule.stayMs,
                     "Each device is unplugged this many ms after it was plugged in; 0: it stays")
          ->check(WholeMilliseconds())
          ->capture_default_str();
  app.add_option("--replug-ms", schedule.replugMs,
                 "An unplugged device is plugged back in this many ms later, and so on until "
                 "the end; 0: it stays away")
      ->check(WholeMilliseconds())
      ->needs(stayOption)
      ->capture_default_str();
  // Kept apart from config.faults, which every device gets; each of these goes only to the device
  // whose number it names.
  std::vector<DeviceFault> ownFaults;
  try {
    // The conversions share the try block with parse, so a ParseError thrown by them is reported
    // in the same way as one of the parser's own.
    app.parse(argc, argv);
    config.controllerVersion = ParseVersion(controllerVersion);
    config.appVersion = ParseVersion(appVersion);
    for (const std::string& fault : faults) config.faults.push_back(ParseFault(fault));
    for (const std::string& fault : deviceFaults) {
      // Converted only after the whole command line is read, because it needs the final count;
      // --device-fault may therefore stand before --count.
      ownFaults.push_back(ParseDeviceFault(fault, count));
    }
    if (config.bufferSize == 0) throw CLI::ValidationError("--buffer-size", "must be at least 1");
    // The directory option cannot simply be marked as required, since --uhid takes its place.
    if (!uhid && directory.empty()) throw CLI::RequiredError("--dir (or --uhid)");
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives here as a ParseError; exit prints the help and returns 0 for
    // it, and prints the message and a nonzero code for real errors.
    return app.exit(error);
  }
  // IsMember has let through only three words, so the last branch means app.
  config.restartTarget = restartTarget == "controller" ? RestartTarget::kController
                         : restartTarget == "both"     ? RestartTarget::kBoth
                                                       : RestartTarget::kApp;

  // Stop on SIGINT/SIGTERM: block them everywhere and wait for one here.
  sigset_t stopSignals;
  // This must come before any device is made: new threads inherit the signal mask, and a thread
  // that left these signals open would let one end the process without cleaning up. A signal that
  // comes during the setup stays pending until the sigwait below.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::mutex stdoutMutex;  // lines whole, from the timelines' threads too
  // Copies of this lambda go into the timelines and still refer to stdoutMutex, so the mutex has
  // to be declared before them and outlive them. endl flushes, which lets a program reading
  // through a pipe see each line at once.
  const auto say = [&stdoutMutex](const std::string& line) {
    const std::lock_guard lock(stdoutMutex);
    std::cout << line << std::endl;
  };
  // Devices that come and go say so; those that are simply there do not.
  const bool tellPlugging = arriveEveryMs > 0 || schedule.stayMs > 0;
  // Only one of these two lists is filled, depending on --uhid. Both hold pointers, so a device
  // keeps its address while its list grows.
  std::vector<std::unique_ptr<EmulatedDevice>> devices;
  std::vector<std::unique_ptr<UhidDevice>> kernelDevices;
  // After the devices: the timelines stop before the devices they plug go.
  std::vector<std::unique_ptr<PlugTimeline>> timelines;
  try {
    for (int i = 0; i < count; ++i) {
      const std::string serial = SerialNumber(sharedSerial, serialPrefix, i);
      // A copy for each device, so that faults added for device 0 do not carry over to device 1.
      // Its own faults come after the shared ones.
      DeviceConfig ownConfig = config;
      for (const DeviceFault& fault : ownFaults) {
        if (fault.device == i) ownConfig.faults.push_back(fault.plan);
      }
      if (uhid) {
        UhidIdentity identity;
        identity.vendorId = static_cast<std::uint16_t>(vid);
        identity.productId = static_cast<std::uint16_t>(pid);
        identity.name = product;
        identity.phys = "tovikdfu-devsim/uhid" + std::to_string(i);
        identity.uniq = serial;
        kernelDevices.push_back(std::make_unique<UhidDevice>(identity, ownConfig, restart));
        // Kernel devices get no timeline, which is why the plugging options have no effect on
        // them.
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
      // The new path contains the device's index, so each device needs a plan of its own. The "r"
      // makes it differ from the first path, while the serial number and location stay the same.
      if (newPath) plan.newPath = InterfacePath(vid, pid, interfaceNumber, InstanceNode(i, "r"));
      const std::string name = namePrefix + std::to_string(i);
      // Every device starts unplugged, also when all arrive at once: its timeline is what plugs it
      // in.
      devices.push_back(std::make_unique<EmulatedDevice>(directory, name, info, ownConfig, plan,
                                                         reportMicros, Plugged::kOut));
      EmulatedDevice& device = *devices.back();
      const std::string who = name + " (serial " + serial + ")";
      // Multiplied as long long and capped, because the product can exceed an int. Device 3 with
      // 500 ms arrives after 1500 ms; device 50000 with 100000 ms would need 5000000000 and gets
      // 2147483647.
      schedule.arriveAfterMs = static_cast<int>(std::min<long long>(
          static_cast<long long>(i) * arriveEveryMs, std::numeric_limits<int>::max()));
      // The callbacks outlive this turn of the loop, so they copy the name and refer only to the
      // device, which stays in place on the heap.
      timelines.push_back(std::make_unique<PlugTimeline>(
          schedule, PlugTimeline::Plug{[&device, who, say, tellPlugging] {
                                         // The line is printed after the call, so whoever acts on
                                         // it finds the device served, unless a restart still
                                         // keeps it off the bus.
                                         device.PlugIn();
                                         if (tellPlugging) say(who + " plugged in");
                                       },
                                       [&device, who, say] {
                                         device.Unplug();
                                         say(who + " unplugged");
                                       }}));
    }
  } catch (const std::exception& error) {
    // Returning destroys the lists, so devices already made before the failure are taken down
    // again too.
    std::cerr << "tovikdfu-devsim: " << error.what() << "\n";
    return 1;
  }
  // Printed once all devices are built, though with --arrive-every some may not be plugged in yet.
  // Three devices in /tmp/d give "serving 3 emulated devices in /tmp/d".
  say("serving " + std::to_string(count) + (uhid ? " uhid" : " emulated") + " device" +
      (count == 1 ? "" : "s") + (uhid ? "" : " in " + directory));
  int signal = 0;
  // Takes the pending signal instead of letting it end the process, so the return destroys the
  // timelines and then the devices, which remove their files. The signals stay blocked meanwhile,
  // so a second one cannot cut this short.
  sigwait(&stopSignals, &signal);
  return 0;
}
