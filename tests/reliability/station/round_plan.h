#pragma once

// One round of the station campaign, drawn from a seed: eight devices, each with a fault plan
// out of the device model's faults or none, a way of coming back from its restart, and perhaps
// an unplug at a random moment; and for each, what the tool must make of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devsim/device_model.h"

namespace tovikdfu::reliability {

inline constexpr int kRoundDevices = 8;
inline constexpr int kImageBytes = 4096;
inline constexpr int kBufferBytes = 256;
// Unplugs fall anywhere from the device's first request to the end of a run without faults.
inline constexpr int kUnplugWithinMs = 600;

// What the tool must report for a device that stays plugged in.
enum class Expected {
  kSuccess,
  kFailure,
  kEither,  // a reply late within its time-out: in time unless the machine is slow
};

// How a device comes back after its restart.
enum class Return {
  kWithImage,       // as the device model does: running the image it was sent
  kNever,           // it stays off the bus
  kWithOldVersion,  // a device in its place, at its location, still runs the old version
};

struct DevicePlan {
  std::string what;  // the plan in words, for messages: "CMD_DATA #3: no reply"
  std::string serial;
  std::string location;
  devsim::DeviceConfig config;
  Return comesBack = Return::kWithImage;
  std::optional<int> unplugAtMs;  // counted from the station's start
  Expected expected = Expected::kSuccess;
  // When it fails: the heading (a UiText) of the step whose lines fail, and a UiText its
  // failure lines hold (-1: not fixed, for a late reply within its time-out).
  int failingStep = -1;
  int failureText = -1;
  int costMs = 0;  // the time-outs its faults may cost the run
};

struct RoundPlan {
  std::uint32_t seed = 0;
  std::vector<DevicePlan> devices;
  // Also on the bus, but not upgraded: two devices already at the image's version, one with the
  // serial number of a device that waits in vain for its return (at another location), one
  // with neither its serial number nor a location. The waiting device must not take either
  // for itself.
  bool impostors = false;
};

// Every third seed, from 1 on, draws a round with impostors.
RoundPlan DrawRound(std::uint32_t seed);

}  // namespace tovikdfu::reliability
