#pragma once

// The adversarial-device campaign's one run: an operation of the tool against a device whose
// every answer is drawn from a script of bytes. The seeded runs (adversarial_device_test.cpp)
// and the fuzzer (fuzz/device_fuzzer.cpp) both go through RunScript.
//
// A script starts with four setup bytes: the operation (a version query when the low two bits
// are set, else an upgrade; bit 2 picks Chinese texts), the image size (two bytes, 1..65536)
// and the device buffer size (one of eight). Then comes one decision per output report the
// tool writes: a byte whose high nibble is the kind and low nibble its parameter p, some kinds
// followed by bytes of their own. Once the script is used up, the device answers as the device
// model does.
//
//   0x00-0x7F  the model's answer
//   0x8p V     the model's answer with byte p % 11 of its last report XOR V (V = 0: XOR 1)
//   0x9p L ..  (p & 3, or the model's count when 0) reports of the L % 65 bytes that follow,
//              after the frame marker and the request's code when p & 4
//   0xAp       the model's answer and (p & 3) + 1 more reports: copies of its last report when
//              p & 4, else reports of bytes that follow (L ..., as for 0x9p, headed when p & 8)
//   0xBp       the model's answer without its last report; without any when p & 1
//   0xCp       the model's answer, late: (p + 1) × 10 ms for p < 8, else 400 + (p - 8) × 50 ms
//   0xDp       no answer: the device is unplugged, for good
//   0xEp       the previous answer again instead of this one
//   0xFp       the model's answer
//
// A decision that leaves the tool waiting for a time-out (fewer reports than the model's, a
// late answer, an unplug) costs up to 3 s of real time, as the tool's time-outs are real.
// Only the first such decision of a run counts; later ones get the model's answer.
//
// The decision for a restart request also says what the device does next: for p = 15 it never
// comes back, for p = 14 it stays on the bus without restarting, otherwise it is gone for
// p & 3 device-list refreshes and comes back (under a new path when p & 4). A wait that
// refreshes the list more than kCutRefreshes times is cut by a stop, since the tool would only
// spin until its 10 s time-out.

#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "reliability/watchdog.h"

namespace tovikdfu::reliability {

inline constexpr int kCutRefreshes = 32;

enum class Ending { kSuccess, kFailure, kCut };

struct RunOutcome {
  Ending ending = Ending::kFailure;
  int exchanges = 0;     // output reports the device received
  bool timeOut = false;  // the operation's result was < 0
  std::string broken;    // empty when every check held; otherwise what broke, with the log
};

// Runs the operation the script sets up and checks, whatever the device did:
//  - the operation returns (a watchdog aborts the process after 30 s, naming `label`);
//  - an upgrade's log ends with exactly one "Upgrade Success" or "Upgrade Fail", after the
//    failing step's failure line, and then the close line exactly when the device was opened;
//  - "Upgrade Success" only when the tool sent exactly the image in CMD_DATA blocks, and the
//    device answered a verify with the image's CRC-32 and, after the restart, reported the
//    image's version; the progress then ends at 100;
//  - a version query ends with the two versions the device reported, or with a failure line;
//  - a device that always answered as the model does and came back after its restart is
//    upgraded (its versions are read);
//  - a cut run logs the stop and the close;
//  - afterwards the channel holds no device and another channel can take every path the
//    device had: no in-use lock is left.
RunOutcome RunScript(std::span<const std::uint8_t> script, const std::string& label);

// A script from `seed`: random setup bytes, then either one adversarial decision aimed at a
// step of the operation among the model's answers, or up to 400 decisions of which a share
// (20 %, 5 %, 1 % or 0.2 %, by seed) are adversarial. One adversarial decision in eight costs
// a time-out.
std::vector<std::uint8_t> RandomScript(std::uint32_t seed);

}  // namespace tovikdfu::reliability
