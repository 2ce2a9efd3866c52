#pragma once

// The values of tovikdfu-devsim's options that are more than a number: each is parsed whole or
// refused with a CLI::ValidationError that names the option and the form it takes.

#include <CLI/CLI.hpp>

#include <string>

#include "devsim/device_model.h"

namespace tovikdfu::devsim {

// A time in whole milliseconds from 0, as an int holds it.
CLI::Validator WholeMilliseconds();

// MAJOR.MINOR.REVISION.BUILD
FirmwareVersion ParseVersion(const std::string& text);

// COMMAND:OCCURRENCE:KIND[:MS], e.g. data:0:no-reply, verify:0:wrong-crc, start:0:late:3100.
FaultPlan ParseFault(const std::string& text);

// N:COMMAND:OCCURRENCE:KIND[:MS]: a fault of device N, one of `count` devices.
struct DeviceFault {
  int device;
  FaultPlan plan;
};
DeviceFault ParseDeviceFault(const std::string& text, int count);

}  // namespace tovikdfu::devsim
