#include "round_plan.h"

#include <algorithm>
#include <random>

#include "oplog/ui_text.h"
#include "protocol/device_operations.h"
#include "protocol/frames.h"

namespace tovikdfu::reliability {
namespace {

using devsim::Fault;

// A late reply comes at least this much, and at least a whole time-out, past its time-out: the
// tool has given up by then unless it overslept its deadline by as much, however slow the
// machine.
constexpr int kBeyondTimeOutMs = 2000;

int Acknowledgements() { return (kImageBytes + kBufferBytes - 1) / kBufferBytes; }

// The heading of the step whose exchange a command is; CMD_VERSION is asked by the restart wait.
int StepOf(std::uint8_t command) {
  switch (command) {
    case CMD_PING: return kTextCheckingConnections;
    case CMD_ENTER_DFU: return kTextEnterDfuMode;
    case CMD_IMAGE_INFO: return kTextConfirmUpgradeInfo;
    case CMD_START_UPGRADE: return kTextStartDeviceUpgrade;
    case CMD_DATA: return kTextDownloadFirmware;
    case CMD_VERIFY: return kTextDownloadCompleted;
    case CMD_RESTART: return kTextRestartDevice;
    default: return kTextWaitForInitialization;
  }
}

// The request the tool sends after a successful `command`: a device that leaves after its
// reply is found gone there.
std::uint8_t NextCommand(std::uint8_t command, int occurrence) {
  switch (command) {
    case CMD_PING: return CMD_ENTER_DFU;
    case CMD_ENTER_DFU: return CMD_IMAGE_INFO;
    case CMD_IMAGE_INFO: return CMD_START_UPGRADE;
    case CMD_START_UPGRADE: return CMD_DATA;
    case CMD_DATA: return occurrence + 1 < Acknowledgements() ? CMD_DATA : CMD_VERIFY;
    case CMD_VERIFY: return CMD_RESTART;
    default: return CMD_VERSION;
  }
}

bool TwoReplies(std::uint8_t command) {
  return command == CMD_START_UPGRADE || command == CMD_VERIFY;
}

// How long the tool waits for the reply a fault withholds. The device model's faults of a
// two-reply command hit its second reply, the execution's outcome, except kNoReply.
int TimeOutOf(std::uint8_t command, Fault fault) {
  if (command == CMD_DATA) return kAcknowledgementTimeoutMs;
  if (!TwoReplies(command) || fault == Fault::kNoReply) return kReplyTimeoutMs;
  return command == CMD_START_UPGRADE ? kStartExecutionTimeoutMs : kVerifyResultTimeoutMs;
}

const char* CommandName(std::uint8_t command) {
  switch (command) {
    case CMD_PING: return "CMD_PING";
    case CMD_ENTER_DFU: return "CMD_ENTER_DFU";
    case CMD_IMAGE_INFO: return "CMD_IMAGE_INFO";
    case CMD_START_UPGRADE: return "CMD_START_UPGRADE";
    case CMD_DATA: return "CMD_DATA";
    case CMD_VERIFY: return "CMD_VERIFY";
    case CMD_RESTART: return "CMD_RESTART";
    default: return "CMD_VERSION";
  }
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNoReply: return "no reply";
    case Fault::kWrongCode: return "wrong code";
    case Fault::kWrongStatus: return "wrong status";
    case Fault::kWrongIndex: return "wrong index";
    case Fault::kWrongCrc: return "wrong CRC";
    case Fault::kGarbage: return "garbage";
    case Fault::kSecondReplyMissing: return "second reply missing";
    case Fault::kLate: return "late";
    case Fault::kDisconnect: return "disconnect";
    case Fault::kGoneAfterReply: return "gone after its reply";
    default: return "none";
  }
}

void AddFault(DevicePlan& plan, std::uint8_t command, int occurrence, Fault fault,
              int delayMs = 0) {
  plan.config.faults.push_back({command, occurrence, fault, delayMs});
  plan.what = std::string(CommandName(command)) + " #" + std::to_string(occurrence) + ": " +
              FaultName(fault) + (delayMs > 0 ? " by " + std::to_string(delayMs) + " ms" : "");
}

void Fails(DevicePlan& plan, int step, int text, int costMs) {
  plan.expected = Expected::kFailure;
  plan.failingStep = step;
  plan.failureText = text;
  plan.costMs = costMs;
}

// The device has left the bus by the time `command` is sent.
void FailsGoneAt(DevicePlan& plan, std::uint8_t command) {
  switch (command) {
    case CMD_PING:  // the check fails, and the reconnection finds nothing to open
      return Fails(plan, kTextOpenUsbDevice, kTextDeviceOccupied, 0);
    case CMD_START_UPGRADE:
    case CMD_VERIFY: return Fails(plan, StepOf(command), kTextSendFail, 0);
    case CMD_DATA: return Fails(plan, kTextDownloadFirmware, kTextDownloadFailureLocation, 0);
    case CMD_VERSION:  // back from its restart, and gone at the wait's first question
      return Fails(plan, kTextWaitForInitialization, kTextTimeoutFailure, RESTART_WAIT_MS);
    default: return Fails(plan, StepOf(command), kTextFail, 0);
  }
}

// A fault that must break the upgrade at `command`, or at the next request for a device that
// leaves. Not drawn: a wrong status where the tool reads no status (a ping's and a restart's
// replies carry none, and an acknowledgement's byte 2 is its index's low byte), and a late
// connection check, whose stale reply would meet a later request.
void DrawBreakingFault(DevicePlan& plan, std::mt19937& rng) {
  struct Row {
    std::uint8_t command;
    std::vector<Fault> faults;
  };
  using F = Fault;
  static const Row kRows[] = {
      {CMD_PING, {F::kDisconnect, F::kGoneAfterReply}},
      {CMD_ENTER_DFU, {F::kNoReply, F::kWrongCode, F::kWrongStatus, F::kGarbage, F::kLate,
                       F::kDisconnect, F::kGoneAfterReply}},
      {CMD_IMAGE_INFO, {F::kNoReply, F::kWrongCode, F::kWrongStatus, F::kGarbage, F::kLate,
                        F::kDisconnect, F::kGoneAfterReply}},
      {CMD_START_UPGRADE, {F::kNoReply, F::kWrongCode, F::kWrongStatus, F::kGarbage,
                           F::kSecondReplyMissing, F::kLate, F::kDisconnect, F::kGoneAfterReply}},
      {CMD_DATA, {F::kNoReply, F::kWrongCode, F::kWrongIndex, F::kGarbage, F::kLate,
                  F::kDisconnect, F::kGoneAfterReply}},
      {CMD_VERIFY, {F::kNoReply, F::kWrongCode, F::kWrongStatus, F::kWrongCrc, F::kGarbage,
                    F::kSecondReplyMissing, F::kLate, F::kDisconnect, F::kGoneAfterReply}},
      {CMD_RESTART, {F::kNoReply, F::kWrongCode, F::kGarbage, F::kLate, F::kDisconnect,
                     F::kGoneAfterReply}},
      {CMD_VERSION, {F::kDisconnect}},
  };
  const Row& row = kRows[rng() % std::size(kRows)];
  const Fault fault = row.faults[rng() % row.faults.size()];
  const int occurrence =
      row.command == CMD_DATA      ? static_cast<int>(rng() % Acknowledgements())
      : row.command == CMD_VERSION ? kVersionQuestionsBeforeUpgrade
                                   : 0;
  const int timeOut = TimeOutOf(row.command, fault);
  AddFault(plan, row.command, occurrence, fault,
           fault == F::kLate ? timeOut + std::max(timeOut, kBeyondTimeOutMs) : 0);
  // The device restarts whatever its reply, unless it never took the request.
  plan.restartsUnseen =
      row.command == CMD_RESTART && fault != F::kNoReply && fault != F::kGoneAfterReply;
  if (fault == F::kDisconnect) return FailsGoneAt(plan, row.command);
  // The watching station's run reads the versions after its first check: a device gone after
  // that check's reply fails there, before any upgrade.
  if (fault == F::kGoneAfterReply && row.command == CMD_PING) {
    return Fails(plan, kTextGetDeviceFwVersion, -1, kReplyTimeoutMs);
  }
  if (fault == F::kGoneAfterReply) return FailsGoneAt(plan, NextCommand(row.command, occurrence));
  const int text = row.command == CMD_DATA      ? kTextDownloadFailureLocation
                   : !TwoReplies(row.command)   ? kTextFail
                   : fault == F::kNoReply       ? kTextSendFail
                                                : kTextExecutedFailure;
  const bool silent = fault == F::kNoReply || fault == F::kSecondReplyMissing || fault == F::kLate;
  Fails(plan, StepOf(row.command), text, silent ? timeOut : 0);
}

// A fault the tool must ride out: a failed connection check is made once more on a fresh
// connection, and the restart wait asks again at its next look.
void DrawPassingFault(DevicePlan& plan, std::mt19937& rng) {
  const Fault faults[] = {Fault::kNoReply, Fault::kWrongCode, Fault::kGarbage};
  const Fault fault = faults[rng() % std::size(faults)];
  const bool check = rng() % 2 == 0;
  // The wait asks the Controller's version, then the App's: either question may fail.
  AddFault(plan, check ? CMD_PING : CMD_VERSION,
           check ? 0 : kVersionQuestionsBeforeUpgrade + static_cast<int>(rng() % 2), fault);
  plan.costMs = fault == Fault::kNoReply ? kReplyTimeoutMs : 0;
}

// A reply late by a fifth of its time-out: the tool takes it however slow the machine, since the
// device's clock says when a late reply is due and the tool's read takes every reply due by its
// deadline, also when its thread wakes long after.
void DrawLateInTime(DevicePlan& plan, std::mt19937& rng) {
  const std::uint8_t commands[] = {CMD_ENTER_DFU, CMD_IMAGE_INFO, CMD_START_UPGRADE, CMD_DATA,
                                   CMD_VERIFY};
  const std::uint8_t command = commands[rng() % std::size(commands)];
  const int occurrence = command == CMD_DATA ? static_cast<int>(rng() % Acknowledgements()) : 0;
  const int delayMs = TimeOutOf(command, Fault::kLate) / 5;
  AddFault(plan, command, occurrence, Fault::kLate, delayMs);
  plan.costMs = delayMs;
}

void DrawReturn(DevicePlan& plan, Return how) {
  plan.comesBack = how;
  plan.what = how == Return::kNever ? "never back" : "back with the old version";
  Fails(plan, kTextWaitForInitialization, kTextTimeoutFailure, RESTART_WAIT_MS);
}

// The step headings a device may be unplugged and plugged back at: from DFU mode to the verify,
// all before its restart.
int DrawReplugStep(std::mt19937& rng) {
  const int steps[] = {kTextEnterDfuMode, kTextConfirmUpgradeInfo, kTextStartDeviceUpgrade,
                       kTextDownloadFirmware, kTextDownloadCompleted};
  return steps[rng() % std::size(steps)];
}

// Two devices, neither waiting for the impostors nor plugged out during the round, share a
// serial number and lose their locations. A twin with the image back is unconfirmed; one whose
// replacement at the old version takes its place would be a device that may or may not be new
// (nothing tells it from the twin), so such a twin never comes back instead.
void MakeTwins(RoundPlan& round, std::mt19937& rng) {
  std::vector<DevicePlan*> eligible;
  for (DevicePlan& plan : round.devices) {
    const bool waits = round.impostors && plan.comesBack != Return::kWithImage;
    if (!waits && !plan.unplugAtMs && !plan.replugAtStep && !plan.restartsUnseen) {
      eligible.push_back(&plan);
    }
  }
  if (eligible.size() < 2) return;
  std::shuffle(eligible.begin(), eligible.end(), rng);
  for (int n = 0; n < 2; ++n) {
    DevicePlan& twin = *eligible[static_cast<std::size_t>(n)];
    twin.twin = true;
    twin.serial = "ST7-" + std::to_string(round.seed) + "-TWIN";
    twin.location.clear();
    if (twin.comesBack == Return::kWithOldVersion) DrawReturn(twin, Return::kNever);
    if (twin.expected == Expected::kSuccess) twin.expected = Expected::kUnconfirmed;
  }
}

// One device, plugged in throughout and neither a twin nor waiting for the impostors, loses its
// location, never comes back from its restart, and has a twin plugged in during its run, at a
// step before its restart: after the station's last look, as often as not, but always before the
// look the restart begins with.
void PlugInALateTwin(RoundPlan& round, std::mt19937& rng) {
  std::vector<DevicePlan*> eligible;
  for (DevicePlan& plan : round.devices) {
    const bool waits = round.impostors && plan.comesBack != Return::kWithImage;
    if (!waits && !plan.twin && !plan.unplugAtMs && !plan.replugAtStep && !plan.restartsUnseen) {
      eligible.push_back(&plan);
    }
  }
  if (eligible.empty()) return;
  DevicePlan& plan = *eligible[rng() % eligible.size()];
  plan.config.faults.clear();
  plan.location.clear();
  plan.lateTwinAtStep = DrawReplugStep(rng);
  DrawReturn(plan, Return::kNever);
  plan.what = "never back, a twin plugged in during its run";
}

}  // namespace

RoundPlan DrawRound(std::uint32_t seed) {
  std::mt19937 rng(seed);
  RoundPlan round;
  round.seed = seed;
  round.impostors = seed % 3 == 1;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> unplugAt(0, kUnplugWithinMs);
  for (int n = 0; n < kRoundDevices; ++n) {
    DevicePlan plan;
    plan.what = "no fault";
    plan.serial = "ST7-" + std::to_string(seed) + "-" + std::to_string(n + 1);
    plan.location = "7-1." + std::to_string(n + 1);
    plan.config.bufferSize = kBufferBytes;
    const int kind = percent(rng);
    // Below 30: no fault.
    if (kind >= 84) {
      DrawReturn(plan, kind < 92 ? Return::kNever : Return::kWithOldVersion);
    } else if (kind >= 76) {
      DrawLateInTime(plan, rng);
    } else if (kind >= 42) {
      DrawBreakingFault(plan, rng);
    } else if (kind >= 30) {
      DrawPassingFault(plan, rng);
    }
    const int unplug = percent(rng);
    // A device that restarts unseen stays plugged in: whether its return is a plugging is then
    // the only doubt about how many attempts it has.
    const bool staysPluggedIn = plan.restartsUnseen;
    if (staysPluggedIn) {
      plan.what += ", restarting unseen";
    } else if (unplug < 25) {
      plan.unplugAtMs = unplugAt(rng);
    } else if (unplug < 35 && plan.comesBack == Return::kWithImage) {
      // A fault-free device in its place: the first run fails, the plugging back succeeds.
      plan.config.faults.clear();
      plan.replugAtStep = DrawReplugStep(rng);
      plan.what = "unplugged and plugged back during its run";
      Fails(plan, -1, -1, 0);
    }
    round.devices.push_back(std::move(plan));
  }
  if (round.impostors) {
    // One device, plugged in throughout, waits in vain while the impostors are on the bus.
    DevicePlan& waiting = round.devices[rng() % round.devices.size()];
    waiting.config.faults.clear();
    waiting.unplugAtMs.reset();
    waiting.replugAtStep.reset();
    DrawReturn(waiting, rng() % 2 == 0 ? Return::kNever : Return::kWithOldVersion);
  }
  if (seed % 4 == 2) MakeTwins(round, rng);
  if (seed % 5 == 3) PlugInALateTwin(round, rng);
  return round;
}

}  // namespace tovikdfu::reliability
