#pragma once

// One round of the station campaign, drawn from a seed: eight devices, each with a fault plan
// out of the device model's faults or none, a way of coming back from its restart, and perhaps
// an unplug at a random moment or an unplug and plugging back during its run; in some rounds two
// of them are twins, in others a twin of one is plugged in during its run; and for each, what
// the tool must make of it.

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
// A device plugged back during its run stays away for this many whole looks of the station.
inline constexpr int kReplugAfterLooks = 2;
// Every run of a watching station reads the Controller's and the App's versions before it
// upgrades, so the restart wait's questions come after these.
inline constexpr int kVersionQuestionsBeforeUpgrade = 2;

// What the tool must report for a device that stays plugged in.
enum class Expected {
  kSuccess,
  kFailure,
  // A twin back with the image's version: its return cannot be proven, so it is unconfirmed.
  kUnconfirmed,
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
  // Unplugged when its run shows this step's heading (a UiText), and plugged back kReplugAfterLooks
  // looks later, fault-free, while that run still goes: a plugging of its own, which must be
  // upgraded.
  std::optional<int> replugAtStep;
  // Shares its serial number with another device of the round and has no location: never a
  // success, since its return cannot be told from its twin's.
  bool twin = false;
  // Has no location and never comes back from its restart; when its run shows this step's
  // heading (a UiText, before the restart), a twin already at the image's version is plugged in:
  // one with its serial number and no location. The twin never confirms it (it fails, waiting
  // in vain), and has an attempt of its own, current, once its run has ended.
  std::optional<int> lateTwinAtStep;
  // Restarts although the tool sees no acknowledgement of it (a wrong, garbled, late or missing
  // reply), and comes back with the image after its run has failed: the station takes that
  // return for a new plugging when a look saw the device away, with an attempt that finds it
  // current, and for nothing when no look did.
  bool restartsUnseen = false;
  Expected expected = Expected::kSuccess;
  // When it fails: the heading (a UiText) of the step whose lines fail, and a UiText its
  // failure lines hold (-1: not fixed).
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

// Every third seed, from 1 on, draws a round with impostors; every fourth, from 2 on, a round
// with twins; every fifth, from 3 on, a round with a twin plugged in during a device's run.
RoundPlan DrawRound(std::uint32_t seed);

}  // namespace tovikdfu::reliability
