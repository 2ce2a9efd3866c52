#pragma once

// The device side of the upgrade protocol, and only what the protocol fixes: it answers every
// command, collects the image blocks in buffers of a configured size, checks the CRC-32 on
// verify, and after a restart runs the version it was sent. Faults can be set per command.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "transport/hid_backend.h"

namespace tovikdfu::devsim {

struct FirmwareVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint16_t revision = 0;
  std::uint32_t build = 0;
  bool operator==(const FirmwareVersion&) const = default;
};

enum class Fault {
  kNone,
  kNoReply,       // the request is taken but never answered
  kWrongCode,     // byte 1 of the reply is another command's code
  kWrongStatus,   // the status byte is not 0
  kWrongIndex,    // an acknowledgement carries the wrong buffer index
  kWrongCrc,      // the verify result carries another CRC-32
  kGarbage,       // the reply does not even start with the frame marker
  kSecondReplyMissing,  // a two-reply command answers only its acceptance
  kLate,          // the reply comes FaultPlan::delayMs late
  kDisconnect,    // the device goes off the bus instead of answering
  kGoneAfterReply,  // the device answers, and the next request finds it off the bus
  kShort,         // the reply's bytes are right, but only its first half goes out (a kernel
                  // device's input report shorter than its length; a socket frame stays whole)
};
// Faults of the two-reply commands (start, verify) hit their second reply, except kNoReply,
// which leaves both out.

// A fault for the `occurrence`-th exchange (from 0) of `command`; for CMD_DATA, the
// `occurrence`-th acknowledgement.
struct FaultPlan {
  std::uint8_t command;
  int occurrence;
  Fault fault;
  int delayMs = 0;  // for kLate
};

// What the device does in answer to one output report.
struct Response {
  struct Reply {
    Report report;
    int delayMs = 0;  // how long after the request (or the reply before it) it goes out
    std::size_t length = kReportDataBytes;  // how many of its bytes go out
  };
  std::vector<Reply> replies;
  bool disconnect = false;  // the device leaves the bus
};

// Which of the device's firmware parts runs the image after a restart.
enum class RestartTarget { kController, kApp, kBoth };

struct DeviceConfig {
  FirmwareVersion controllerVersion{1, 0, 0, 1};
  FirmwareVersion appVersion{1, 0, 0, 1};
  std::uint16_t bufferSize = 256;
  std::uint8_t imageInfoTarget = 1;  // byte 3 of the image-info reply: 0 Controller, else App
  RestartTarget restartTarget = RestartTarget::kApp;
  std::vector<FaultPlan> faults;
};

// What the device does after it has acknowledged a restart: it goes off the bus and, unless
// `never`, comes back `backAfterMs` later, under `newPath` when one is given.
struct RestartPlan {
  int goneAfterMs = 50;
  int backAfterMs = 100;
  std::optional<std::string> newPath;
  bool never = false;
};

class DeviceModel {
 public:
  explicit DeviceModel(DeviceConfig config) : config_(std::move(config)) {}

  // The answer to one output report.
  Response Handle(const Report& request);

  // True once a restart was acknowledged; the carrier then makes the device go away and come
  // back (Restarted).
  bool restartRequested() const { return restartRequested_; }
  // The device is back: versions as after a successful upgrade, state as after power-up.
  void Restarted();
  // The device lost power (it was unplugged): an upgrade in progress is forgotten, as the
  // device's memory is; its firmware versions stay, and so do the exchanges counted for faults.
  void PoweredOff();

  // Every image byte received in CMD_DATA blocks, in order.
  const std::vector<std::uint8_t>& receivedImage() const { return received_; }
  // How many acknowledgements were sent, and after how many image bytes each.
  const std::vector<std::size_t>& acknowledgedAt() const { return acknowledgedAt_; }
  const DeviceConfig& config() const { return config_; }

 private:
  const FaultPlan* TakeFault(std::uint8_t code);
  std::vector<Report> Reply(std::uint8_t code, std::span<const std::uint8_t> payload,
                            Fault fault) const;
  std::vector<Report> Answer(const Report& request, Fault fault);

  DeviceConfig config_;
  std::optional<FirmwareVersion> announced_;
  std::uint32_t announcedSize_ = 0;
  std::uint32_t announcedCrc_ = 0;
  bool verified_ = false;
  bool restartRequested_ = false;
  bool goneAfterReply_ = false;  // a kGoneAfterReply fault has been answered
  std::vector<std::uint8_t> received_;
  std::vector<std::size_t> acknowledgedAt_;
  std::size_t buffersAcknowledged_ = 0;
  std::map<std::uint8_t, int> occurrences_;  // exchanges (acknowledgements) so far, per command
  const FaultPlan* dataFault_ = nullptr;     // the fault of the acknowledgement being answered
};

}  // namespace tovikdfu::devsim
